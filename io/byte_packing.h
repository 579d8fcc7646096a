// Little-endian packing of the fixed-size fields of the picture and
// animation headers: appended to a growing byte list, or patched in place at
// a known offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

inline void put32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(value >> shift));
}

inline void put64(Bytes& out, uint64_t value) {
    put32(out, uint32_t(value));
    put32(out, uint32_t(value >> 32));
}

// A four-character code such as "RIFF", without its terminating zero.
// Byte by byte: GCC 12 takes a four-byte range insert into a new list for
// an overflow and warns.
inline void putCode(Bytes& out, const char* code) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(code[i]));
}

inline void putZeros(Bytes& out, size_t count) {
    out.insert(out.end(), count, 0);
}

// Overwrites the 32-bit field at offset at, which the list already holds.
inline void patch32(Bytes& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(value >> (8 * i));
}
