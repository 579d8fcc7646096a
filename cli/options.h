// Command-line options and the entry point behind main.
#pragma once

int vornMain(int argc, char** argv);
