#include "io/script_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool ScriptSource::load(const std::string& fileName) {
    std::FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) return false;

    // The whole file byte for byte, so lines have any length and a NUL byte
    // stays in the text, where the scanner reports it. Nothing after the
    // first NUL byte could be used, so the reading stops there: a device
    // that never ends, such as /dev/zero, is read no further.
    std::string loaded;
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        const void* nul = std::memchr(block, '\0', got);
        const size_t used = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - block + 1) : got;
        if (loaded.size() + used > kLargestScriptBytes) {
            std::fclose(file);
            errno = EFBIG;
            return false;
        }
        loaded.append(block, used);
        if (nul != nullptr) break;
    }
    bool readFailed = std::ferror(file) != 0;
    int failure = errno;
    std::fclose(file);
    if (readFailed) {
        // A folder opens like a file but cannot be read: the text stays as it was.
        errno = failure;
        return false;
    }
    // Every line ends in a newline, the last one included.
    if (!loaded.empty() && loaded.back() != '\n') loaded += '\n';
    text.appendBytes(loaded.data(), loaded.size());
    path = fileName;
    return true;
}
