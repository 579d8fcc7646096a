// The finished picture as a Windows BMP file: uncompressed, bottom-up,
// 24 bits per pixel, the frame buffer copied unchanged after a 14-byte file
// header and a 40-byte information header.
#pragma once

#include <string>

class Workspace;

// Writes the workspace frame buffer to fileName, with zeros as the filler
// bytes of each row. The file is written beside the target and renamed over
// it when complete (a device, a FIFO or standard output, "-", is written
// straight into). False (with errno set) when there is no frame buffer, or
// when the file cannot be created or written; an existing file then stays as
// it was and nothing else is left behind.
bool saveBitmap(const Workspace& ws, const std::string& fileName);
