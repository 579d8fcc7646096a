// A test hook, loaded into vorn with LD_PRELOAD: one large write is held
// half way, so that a test can send a signal while a frame is being written.
// Set by the environment of the run under test:
//   VORN_TEST_HOLD_BYTES  the writes of at least this many bytes are counted
//   VORN_TEST_HOLD_CALL   the counted write to hold (1 = the first)
//   VORN_TEST_HOLD_MARK   a file created once the first half is written
//   VORN_TEST_HOLD_MS     how long the write is held (default 2000)
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

long numberFrom(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

// Sleeps the whole time, whatever signal handlers run meanwhile.
void holdFor(long milliseconds) {
    timespec rest{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

// Whether this write of bytes is the one to hold; writes through fwrite and
// straight to a descriptor (a pipe to an encoder) count alike.
// Only vorn's writes count: the shell of a test and the encoder vorn starts
// load the hook too.
bool holdsThisWrite(size_t bytes) {
    static const bool isVorn = std::strcmp(program_invocation_short_name, "vorn") == 0;
    if (!isVorn) return false;
    static const long minimum = numberFrom("VORN_TEST_HOLD_BYTES", 0);
    static const long held = numberFrom("VORN_TEST_HOLD_CALL", 1);
    static long counted = 0;
    return minimum > 0 && bytes >= static_cast<size_t>(minimum) && ++counted == held;
}

void markAndHold() {
    if (const char* mark = std::getenv("VORN_TEST_HOLD_MARK")) {
        int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) close(fd);
    }
    holdFor(numberFrom("VORN_TEST_HOLD_MS", 2000));
}

}  // namespace

extern "C" size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
    using Fwrite = size_t (*)(const void*, size_t, size_t, FILE*);
    static Fwrite real = reinterpret_cast<Fwrite>(dlsym(RTLD_NEXT, "fwrite"));
    const size_t bytes = size * count;
    // The program's messages (which the standard C++ streams pass to these
    // two) are not the writes of an output.
    if (size != 1 || stream == stdout || stream == stderr || !holdsThisWrite(bytes))
        return real(data, size, count, stream);

    const size_t half = bytes / 2;
    size_t written = real(data, 1, half, stream);
    std::fflush(stream);
    markAndHold();
    if (written == half) written += real(static_cast<const char*>(data) + half, 1, bytes - half, stream);
    return written;
}

// A write held half way returns the half written: the caller writes the rest.
extern "C" ssize_t write(int fd, const void* data, size_t bytes) {
    using Write = ssize_t (*)(int, const void*, size_t);
    static Write real = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    if (!holdsThisWrite(bytes)) return real(fd, data, bytes);
    const ssize_t written = real(fd, data, bytes / 2);
    markAndHold();
    return written;
}
