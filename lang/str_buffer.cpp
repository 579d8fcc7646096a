#include "lang/str_buffer.h"

#include <cstdio>

StrBuffer::StrBuffer(const char* start, const char* end) : start_(start), current_(start), end_(end) {}

int StrBuffer::LA(unsigned int i) {
    if (i == 0) return EOF;
    // Compare as lengths so that a look-ahead far past the end cannot overflow a pointer.
    if (static_cast<size_t>(end_ - current_) < i) return EOF;
    return static_cast<unsigned char>(current_[i - 1]);
}

void StrBuffer::consume() {
    if (current_ < end_) ++current_;
}

unsigned int StrBuffer::mark() {
    ++nMarkers;
    return offset();
}

void StrBuffer::rewind(unsigned int offset) {
    size_t length = static_cast<size_t>(end_ - start_);
    current_ = start_ + (offset < length ? offset : length);
    if (nMarkers > 0) --nMarkers;
}

void StrBuffer::reset() {
    current_ = start_;
    nMarkers = 0;
}

unsigned int StrBuffer::entries() const { return static_cast<unsigned int>(end_ - current_); }

// Characters are read straight from memory by LA(); the runtime's refill path
// is never taken.
int StrBuffer::getChar() { return current_ < end_ ? static_cast<unsigned char>(*current_) : EOF; }
