// Where a job's messages go: output lines (echo, reports, warnings) and
// error lines. The interpreter prints through the sink its run gives it, so
// that a pass whose messages would only repeat those of the pass after it
// can be quiet (Diagnostics::none()) without touching the process's streams.
#pragma once

#include <ostream>
#include <string>

class Diagnostics {
public:
    Diagnostics(std::ostream& out, std::ostream& err) : outStream(out), errStream(err) {}
    Diagnostics(const Diagnostics&) = delete;
    Diagnostics& operator=(const Diagnostics&) = delete;

    // Standard output and standard error.
    static Diagnostics& standard();
    // Discards everything.
    static Diagnostics& none();

    std::ostream& out() { return outStream; }
    // Flushes the output, so that both streams keep program order, then
    // writes the line on the error stream.
    void errorLine(const std::string& line);
    // The same for text that brings its own line ends.
    void errorText(const std::string& text);

private:
    std::ostream& outStream;
    std::ostream& errStream;
};
