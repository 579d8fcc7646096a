// SHA-256 (FIPS 180-4) of a byte string, as 64 lower-case hexadecimal digits:
// the fingerprint of a script in the record an output carries.
#pragma once

#include <cstddef>
#include <string>

std::string sha256Hex(const void* data, size_t size);
inline std::string sha256Hex(const std::string& bytes) { return sha256Hex(bytes.data(), bytes.size()); }
