// The record of how an output was made, read back from a PNG picture (its
// text chunks), an EXR picture (its header's string attributes) or a video
// (its container's metadata, through ffprobe).
#pragma once

#include <string>
#include <utility>
#include <vector>

using OutputRecord = std::vector<std::pair<std::string, std::string>>;

// The "vorn." entries of the file's record, in the file's order, with the
// prefix; empty when the file holds none. False with errno set when the
// file cannot be read (a PNG that is broken gives EINVAL, a video without
// ffprobe ENOENT, an EXR file in a program built without OpenEXR ENOSYS).
bool readOutputRecord(const std::string& fileName, OutputRecord& record);
