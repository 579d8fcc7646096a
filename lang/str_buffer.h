// The scanner's input: the script text already held in memory. Nothing is
// copied, refilled or discarded, so a mark is simply the absolute offset from
// the start of the text and stays valid for the whole pass; the macro
// mechanism of the scanner jumps around the text with these offsets.
#pragma once

#include <antlr/InputBuffer.hpp>

class StrBuffer : public antlr::InputBuffer {
public:
    // The text runs from start up to (not including) end.
    StrBuffer(const char* start, const char* end);

    // Character at current + i - 1 as 0..255, or EOF (-1) at or past the end.
    int LA(unsigned int i) override;
    void consume() override;
    // The current position as an offset from the start.
    unsigned int mark() override;
    // Moves the current position to an offset taken from mark().
    void rewind(unsigned int offset) override;
    void reset() override;
    unsigned int entries() const override;
    int getChar() override;

    unsigned int offset() const { return static_cast<unsigned int>(current_ - start_); }

private:
    const char* start_;
    const char* current_;
    const char* end_;
};
