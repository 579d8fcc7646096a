// Stitching: PNG pictures that are horizontal bands of one picture (each the
// full width, given top band first) become that picture, read and written
// one row at a time, so that a picture larger than memory can be made from
// bands rendered apart. The text chunks of the first band are kept. With
// bands written by vorn --region, the file has the bytes vorn would write
// for the whole picture.
#pragma once

#include <string>
#include <vector>

// Writes the bands stacked, top first, to output (written beside and renamed
// over it when complete). False with the reason in error when a band cannot
// be read, is not 8-bit RGB or has another width; nothing is left behind
// then.
bool stitchPngBands(const std::vector<std::string>& bands, const std::string& output, std::string& error);

// The "--stitch OUTPUT BAND..." command; the exit status.
int stitchCommand(int argc, char** argv);
