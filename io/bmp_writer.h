// The finished picture as a Windows BMP file: uncompressed, bottom-up,
// 24 bits per pixel, the rows copied unchanged after a 14-byte file header
// and a 40-byte information header.
#pragma once

#include <cstdio>
#include <string>

#include "io/picture.h"

// Writes the picture as a BMP stream to an open file, with zeros as the
// filler bytes of each row. False when a write fails (errno tells why).
bool writeBitmap(std::FILE* file, const Picture& picture);

// Writes the picture to fileName as a BMP. The file is written beside the
// target and renamed over it when complete (a device, a FIFO or standard
// output, "-", is written straight into). False (with errno set) when there
// are no pixels, or when the file cannot be created or written; an existing
// file then stays as it was and nothing else is left behind.
bool saveBitmap(const Picture& picture, const std::string& fileName);
