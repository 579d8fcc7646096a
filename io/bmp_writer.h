// The finished picture as a Windows BMP file: uncompressed, bottom-up,
// 24 bits per pixel, the frame buffer copied unchanged after a 14-byte file
// header and a 40-byte information header.
#pragma once

#include <string>

class Workspace;

// Writes the workspace frame buffer to fileName (an existing file is
// truncated). False when there is no frame buffer, or when the file cannot be
// created or written; a partly written file then stays on disk.
bool saveBitmap(const Workspace& ws, const std::string& fileName);
