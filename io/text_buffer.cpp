#include "io/text_buffer.h"

#include <cstring>
#include <string>

TextBuffer::TextBuffer(size_t growthStep) : growthStep_(growthStep ? growthStep : 1) {}

TextBuffer::~TextBuffer() {
    delete[] data_;
}

// Makes room for newLength characters and the terminator. The capacity grows
// only when newLength + 2 no longer fits, to the smallest multiple of the
// growth step above newLength + extra; the content is carried over.
void TextBuffer::reserveFor(size_t newLength, size_t extra) {
    if (newLength + 2 <= capacity_) return;
    size_t newCapacity = ((newLength + extra) / growthStep_ + 1) * growthStep_;
    char* grown = new char[newCapacity];
    if (data_) std::memcpy(grown, data_, length_ + 1);
    else grown[0] = '\0';
    delete[] data_;
    data_ = grown;
    capacity_ = newCapacity;
}

void TextBuffer::append(const char* text, long count) {
    if (text == nullptr) return;
    size_t added = count < 0 ? std::strlen(text) : strnlen(text, static_cast<size_t>(count));
    appendBytes(text, added);
}

void TextBuffer::appendBytes(const char* bytes, size_t count) {
    if (bytes == nullptr || count == 0) return;
    // The bytes may be a piece of this buffer, which growing would move.
    std::string copy(bytes, count);
    reserveFor(length_ + count, 1);
    std::memcpy(data_ + length_, copy.data(), count);
    length_ += count;
    data_[length_] = '\0';
}

void TextBuffer::replace(long position, long count, const char* text) {
    size_t start = position < 0 || static_cast<size_t>(position) > length_
                       ? length_
                       : static_cast<size_t>(position);
    size_t removed = count < 0 || static_cast<size_t>(count) > length_ - start
                         ? length_ - start
                         : static_cast<size_t>(count);
    std::string inserted = text ? text : "";
    if (inserted.empty() && removed == 0) return;

    size_t newLength = length_ - removed + inserted.size();
    reserveFor(newLength, 2);
    // Move the tail (with its terminator) to its new place, then fill the gap.
    std::memmove(data_ + start + inserted.size(), data_ + start + removed,
                 length_ - start - removed + 1);
    std::memcpy(data_ + start, inserted.data(), inserted.size());
    length_ = newLength;
}

void TextBuffer::assign(const char* text) {
    std::string copy = text ? text : "";
    clear();
    if (copy.empty()) return;
    reserveFor(copy.size(), 2);
    std::memcpy(data_, copy.c_str(), copy.size() + 1);
    length_ = copy.size();
}

void TextBuffer::clear() {
    length_ = 0;
    if (data_) data_[0] = '\0';
}
