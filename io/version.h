// The program's name and version: the "-V" line, the head of the help, and
// the software tag of the pictures and animations it writes.
#pragma once

// A macro as well, so that the help's first line is joined to it at compile time.
#define VORN_VERSION_TEXT "Vantorel 3d Version 1.7.0"
constexpr const char* kVersionText = VORN_VERSION_TEXT;
