#include "io/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// The temporary files open now, for a signal handler to remove: a slot is
// filled before it is marked used, and a handler only reads it. A run has at
// most an animation and one picture open at a time.
struct TemporarySlot {
    volatile std::sig_atomic_t used = 0;
    char path[4096];
};
TemporarySlot temporaries[4];

void rememberTemporary(const std::string& path) {
    if (path.size() >= sizeof(temporaries[0].path)) return;
    for (TemporarySlot& slot : temporaries) {
        if (slot.used) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        // The name is whole before a handler can see the slot in use.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.used = 1;
        return;
    }
}

void forgetTemporary(const std::string& path) {
    for (TemporarySlot& slot : temporaries)
        if (slot.used && path == slot.path) slot.used = 0;
}

// Removes the temporary files, then ends the run as the signal would have.
void removeTemporariesAndEnd(int signal) {
    for (TemporarySlot& slot : temporaries)
        if (slot.used) unlink(slot.path);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// The folder part of a file name: "." for a bare name, "/" for one in the root.
std::string folderOf(const std::string& target) {
    size_t slash = target.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return target.substr(0, slash);
}

}  // namespace

std::FILE* openBeside(const std::string& target, std::string& tempPath) {
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            errno = EISDIR;
            return nullptr;
        }
        // A write-protected file is kept, as writing into it would have failed.
        if (access(target.c_str(), W_OK) != 0) return nullptr;
    }
    std::string pattern = folderOf(target) + "/.vorn-XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) return nullptr;
    // mkstemp makes the file private; the result gets the usual permissions.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) {
        // Not fatal: the picture is still written, readable by its owner.
    }
    std::FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) {
        int failure = errno;
        close(fd);
        unlink(pattern.c_str());
        errno = failure;
        return nullptr;
    }
    tempPath = pattern;
    rememberTemporary(tempPath);
    return file;
}

bool canReplace(const std::string& target) {
    std::string tempPath;
    std::FILE* file = openBeside(target, tempPath);
    if (file == nullptr) return false;
    std::fclose(file);
    removeTemporary(tempPath);
    return true;
}

bool replaceWith(const std::string& tempPath, const std::string& target) {
    if (std::rename(tempPath.c_str(), target.c_str()) != 0) return false;
    forgetTemporary(tempPath);
    return true;
}

void removeTemporary(const std::string& tempPath) {
    forgetTemporary(tempPath);
    unlink(tempPath.c_str());
}

void removeTemporaries() {
    for (TemporarySlot& slot : temporaries) {
        if (!slot.used) continue;
        unlink(slot.path);
        slot.used = 0;
    }
}

void removeTemporariesOnSignals() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        sigaction(signal, nullptr, &action);
        // A signal the run was started to ignore (nohup, a background job)
        // stays ignored.
        if (action.sa_handler == SIG_IGN) continue;
        action.sa_handler = removeTemporariesAndEnd;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(signal, &action, nullptr);
    }
}

bool finishBeside(std::FILE* file, const std::string& tempPath, const std::string& target, bool written,
                  int writeFailure) {
    bool ok = written;
    int failure = ok ? 0 : (writeFailure != 0 ? writeFailure : EIO);
    if (ok && std::fflush(file) != 0) {
        ok = false;
        failure = errno;
    }
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && !replaceWith(tempPath, target)) {
        ok = false;
        failure = errno;
    }
    if (ok) return true;
    removeTemporary(tempPath);
    errno = failure;
    return false;
}
