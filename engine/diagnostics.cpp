/*
 * The two shared sinks are function-local statics, built on first use and shared by every caller.
 * The silent sink routes both of its streams through one buffer, which accepts every character and
 * drops it.
 */
#include "engine/diagnostics.h"

#include <iostream>

namespace {

// A stream buffer that takes every character and keeps none.
class DiscardingBuffer : public std::streambuf {
protected:
    // not_eof turns even an EOF argument into success, so the stream never enters a failed state.
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    // Claiming the whole count was written lets bulk writes succeed without reading the
    // characters.
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

}  // namespace

Diagnostics& Diagnostics::standard() {
    static Diagnostics diagnostics(std::cout, std::cerr);
    return diagnostics;
}

Diagnostics& Diagnostics::none() {
    static DiscardingBuffer buffer;
    static std::ostream discarded(&buffer);
    static Diagnostics diagnostics(discarded, discarded);
    return diagnostics;
}

void Diagnostics::errorLine(const std::string& line) {
    outStream.flush();
    // std::endl also flushes the error stream, so the line is out before any later output.
    errStream << line << std::endl;
}

void Diagnostics::errorText(const std::string& text) {
    outStream.flush();
    errStream << text;
    errStream.flush();
}
