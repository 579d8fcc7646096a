/*
 * Maps the sink onto an unbuffered C stream: each write seeks first, a cut truncates through the
 * stream's descriptor, and a flush also reports errors.
 */
#include "io/seekable_sink.h"

#include <sys/types.h>
#include <unistd.h>

FileSink::FileSink(std::FILE* file) : file_(file) { std::setvbuf(file_, nullptr, _IONBF, 0); }

bool FileSink::writeAt(uint64_t offset, const void* data, size_t size) {
    // A short write fails, and so does an error flag left set by an earlier call until clearError
    // runs.
    return fseeko(file_, off_t(offset), SEEK_SET) == 0 && std::fwrite(data, 1, size, file_) == size &&
           !std::ferror(file_);
}

bool FileSink::cut(uint64_t size) { return ftruncate(fileno(file_), off_t(size)) == 0; }

bool FileSink::flush() { return std::fflush(file_) == 0 && !std::ferror(file_); }

void FileSink::clearError() { std::clearerr(file_); }
