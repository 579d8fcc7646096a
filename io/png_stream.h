// A PNG stream through libpng: the header, the text chunks every PNG of the
// program carries, and rows of 8 or 16 bits a channel, top row first.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

enum class PngColour { kGrey, kRgb, kRgbAlpha };

using PngTexts = std::vector<std::pair<std::string, std::string>>;

// Writes a width x height PNG of bits (8 or 16) a channel to an open file.
// Its text chunks name the program, the script (when scriptName is not
// empty) and then each of texts in order; no time chunk, so one picture
// always gives the same file. fillRow(y, bytes) fills the bytes of row y,
// counted from the top (16-bit samples high byte first). False when libpng
// reports an error.
bool writePngStream(std::FILE* file, unsigned width, unsigned height, unsigned bits, PngColour colour,
                    const std::string& scriptName, const PngTexts& texts,
                    const std::function<void(unsigned y, unsigned char* bytes)>& fillRow);
