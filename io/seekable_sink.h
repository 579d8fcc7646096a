// Where a writer that patches its headers puts its bytes: writes at any
// offset, a cut at the end, and a flush. The file sink writes through an
// unbuffered C stream, so that a failed write shows at once and leaves no
// bytes behind in a buffer that a later seek would write again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "io/byte_packing.h"

class SeekableSink {
public:
    virtual ~SeekableSink() = default;
    // False with errno set when not every byte was written.
    virtual bool writeAt(uint64_t offset, const void* data, size_t size) = 0;
    bool writeAt(uint64_t offset, const Bytes& bytes) { return writeAt(offset, bytes.data(), bytes.size()); }
    // Ends the data at size bytes.
    virtual bool cut(uint64_t size) = 0;
    virtual bool flush() = 0;
    // Forgets an error met before, so that the sink can be written again.
    virtual void clearError() {}
};

// A sink over an open file; the file stays the caller's.
class FileSink : public SeekableSink {
public:
    // Makes the stream unbuffered.
    explicit FileSink(std::FILE* file);
    bool writeAt(uint64_t offset, const void* data, size_t size) override;
    bool cut(uint64_t size) override;
    bool flush() override;
    void clearError() override;

private:
    std::FILE* file_;
};
