// Growable NUL-terminated text whose capacity grows in whole growth steps.
#pragma once

#include <cstddef>

class TextBuffer {
public:
    explicit TextBuffer(size_t growthStep);
    ~TextBuffer();
    TextBuffer(const TextBuffer&) = delete;
    TextBuffer& operator=(const TextBuffer&) = delete;

    // Characters before the terminator; 0 when empty.
    size_t length() const { return length_; }
    size_t capacity() const { return capacity_; }
    // The text; an empty buffer gives "".
    const char* c_str() const { return data_ ? data_ : ""; }
    bool empty() const { return length_ == 0; }

    // count < 0 appends the whole text; a null or empty text changes nothing.
    void append(const char* text, long count = -1);
    // Appends exactly count bytes, NUL bytes included (script text is read
    // byte for byte, and the scanner reports a NUL where it stands).
    void appendBytes(const char* bytes, size_t count);
    // Replaces count characters from position by text; a position < 0 or past
    // the end means the end, a count < 0 or past the end means up to the end.
    void replace(long position, long count, const char* text);
    // Replaces the whole content; a null or empty text leaves the buffer empty.
    void assign(const char* text);
    void clear();

private:
    void reserveFor(size_t newLength, size_t extra);

    char* data_ = nullptr;
    size_t length_ = 0;
    size_t capacity_ = 0;
    size_t growthStep_;
};
