#include "io/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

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
    return file;
}

bool canReplace(const std::string& target) {
    std::string tempPath;
    std::FILE* file = openBeside(target, tempPath);
    if (file == nullptr) return false;
    std::fclose(file);
    unlink(tempPath.c_str());
    return true;
}

bool replaceWith(const std::string& tempPath, const std::string& target) {
    return std::rename(tempPath.c_str(), target.c_str()) == 0;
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
    std::remove(tempPath.c_str());
    errno = failure;
    return false;
}
