// A job's script: its text, and the file it came from.
#pragma once

#include <cstddef>
#include <string>

#include "io/text_buffer.h"

class ScriptSource {
public:
    ScriptSource() = default;
    ScriptSource(const ScriptSource&) = delete;
    ScriptSource& operator=(const ScriptSource&) = delete;

    // Appends the file's lines, of any length, to text, and makes the file
    // the path; false (with errno telling why, EISDIR for a folder) when it
    // cannot be opened or read, and the text and the path are then unchanged. A script longer than
    // kLargestScriptBytes (a pipe or a FIFO that never ends) is read no
    // further: false with errno EFBIG.
    bool load(const std::string& fileName);
    static constexpr size_t kLargestScriptBytes = size_t{256} << 20;

    TextBuffer text{4096};
    // The file the text was read from; empty for a sample or a text given
    // otherwise. The script's includes are found from its folder.
    std::string path;
};
