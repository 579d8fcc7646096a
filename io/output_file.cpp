#include "io/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// The temporary files open now, for a signal handler to remove: a slot is
// filled before it is marked used, and a handler only reads it. A run has at
// most an animation (with a second name while it is given one) and one
// picture open at a time.
struct TemporarySlot {
    volatile std::sig_atomic_t used = 0;
    char path[4096];
};
TemporarySlot temporaries[4];

// Signals that arrive while a SignalHold lives wait in pendingSignal.
volatile std::sig_atomic_t holdDepth = 0;
volatile std::sig_atomic_t pendingSignal = 0;

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Where pictures named "-" go: the standard output the run started with.
int pictureDescriptor = -1;

// Links followed before a name counts as a loop, as the system counts them.
const int kMaxLinks = 40;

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

// Removes the temporary files, then ends the run as the signal would have.
// Only async-signal-safe calls.
void removeTemporariesAndEnd(int signal) {
    for (TemporarySlot& slot : temporaries)
        if (slot.used) unlink(slot.path);
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

void onEndingSignal(int signal) {
    // A file being written is finished first; the hold's end acts on it.
    if (holdDepth > 0) {
        pendingSignal = signal;
        return;
    }
    removeTemporariesAndEnd(signal);
}

// A name for a new hidden file in folder: ".vorn-<pid>-" and six characters
// for mkstemp to fill.
std::string hiddenPattern(const std::string& folder) {
    return folder + "/.vorn-" + std::to_string(static_cast<long>(getpid())) + "-XXXXXX";
}

// In a folder with the sticky bit (such as /tmp), only the owner of a file,
// the owner of the folder or the superuser may rename over it.
bool stickyFolderAllowsReplacing(const std::string& target, const struct stat& existing) {
    struct stat folder;
    if (stat(folderOf(target).c_str(), &folder) != 0) return true;  // found by the open
    if ((folder.st_mode & S_ISVTX) == 0) return true;
    const uid_t me = geteuid();
    return me == 0 || existing.st_uid == me || folder.st_uid == me;
}

bool isInPlaceKind(mode_t mode) {
    return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode);
}

// Checks what an existing target allows, before anything is created.
bool targetAllowsWriting(const std::string& target, const struct stat& existing) {
    if (S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // A write-protected file is kept, as writing into it would have failed.
    if (access(target.c_str(), W_OK) != 0) return false;
    if (!isInPlaceKind(existing.st_mode) && !stickyFolderAllowsReplacing(target, existing)) {
        errno = EPERM;
        return false;
    }
    return true;
}

struct ProtectedInput {
    dev_t device;
    ino_t inode;
    const char* role;
};
std::vector<ProtectedInput> protectedInputs;

}  // namespace

bool isStandardOutputName(const std::string& name) {
    if (name == "-") return true;
    if (name.size() != 5 || name.compare(0, 2, "-.") != 0) return false;
    std::string extension;
    for (size_t i = 2; i < 5; ++i)
        extension += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    return extension == "bmp" || extension == "png";
}

bool takeStandardOutputForPicture() {
    std::fflush(stdout);
    int kept = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (kept < 0) return false;
    if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        int failure = errno;
        close(kept);
        errno = failure;
        return false;
    }
    pictureDescriptor = kept;
    return true;
}

bool resolveOutputName(const std::string& name, std::string& resolved) {
    std::string current = name;
    for (int links = 0; links <= kMaxLinks; ++links) {
        struct stat entry;
        // A name that does not exist (or cannot be looked at) is the one to
        // create; opening it tells why when it cannot be.
        if (lstat(current.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) {
            resolved = current;
            return true;
        }
        std::string target(static_cast<size_t>(entry.st_size > 0 ? entry.st_size : 255) + 1, '\0');
        ssize_t length = readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return false;
        target.resize(static_cast<size_t>(length));
        // A relative link counts from its own folder.
        if (target.empty() || target[0] == '/' || current.find('/') == std::string::npos)
            current = target;
        else
            current = folderOf(current) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

std::string folderOf(const std::string& name) {
    size_t slash = name.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return name.substr(0, slash);
}

bool openOutput(const std::string& name, OutputFile& out) {
    out = OutputFile{};
    if (isStandardOutputName(name)) {
        int descriptor = dup(pictureDescriptor >= 0 ? pictureDescriptor : STDOUT_FILENO);
        if (descriptor < 0) return false;
        out.file = fdopen(descriptor, "wb");
        if (out.file == nullptr) {
            int failure = errno;
            close(descriptor);
            errno = failure;
            return false;
        }
        out.kind = OutputKind::kStandardOutput;
        out.target = name;
        return true;
    }
    if (!resolveOutputName(name, out.target)) return false;
    struct stat existing;
    if (stat(out.target.c_str(), &existing) == 0) {
        if (!targetAllowsWriting(out.target, existing)) return false;
        if (isInPlaceKind(existing.st_mode)) {
            // No hidden file and no rename: /dev/null stays /dev/null, and a
            // FIFO's reader gets the bytes.
            out.file = std::fopen(out.target.c_str(), "wb");
            if (out.file == nullptr) return false;
            out.kind = OutputKind::kInPlace;
            return true;
        }
    }
    std::string pattern = hiddenPattern(folderOf(out.target));
    int fd = mkstemp(pattern.data());
    if (fd < 0) return false;
    // mkstemp makes the file private; the result gets the usual permissions.
    mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) {
        // Not fatal: the picture is still written, readable by its owner.
    }
    out.file = fdopen(fd, "w+b");
    if (out.file == nullptr) {
        int failure = errno;
        close(fd);
        unlink(pattern.c_str());
        errno = failure;
        return false;
    }
    out.tempPath = pattern;
    rememberTemporary(out.tempPath);
    return true;
}

bool canWriteOutput(const std::string& name, bool needsSeeking) {
    if (isStandardOutputName(name)) {
        if (!needsSeeking) return true;
        errno = ESPIPE;
        return false;
    }
    std::string target;
    if (!resolveOutputName(name, target)) return false;
    struct stat existing;
    if (stat(target.c_str(), &existing) == 0 && isInPlaceKind(existing.st_mode)) {
        // Checked without opening: opening a FIFO would wait for a reader
        // and then show it an empty file.
        if (needsSeeking && !S_ISCHR(existing.st_mode) && !S_ISBLK(existing.st_mode)) {
            errno = ESPIPE;
            return false;
        }
        return targetAllowsWriting(target, existing);
    }
    OutputFile out;
    if (!openOutput(name, out)) return false;
    std::fclose(out.file);
    removeTemporary(out.tempPath);
    return true;
}

void forgetTemporary(const std::string& path) {
    for (TemporarySlot& slot : temporaries)
        if (slot.used && path == slot.path) slot.used = 0;
}

void removeTemporary(const std::string& tempPath) {
    if (tempPath.empty()) return;
    forgetTemporary(tempPath);
    unlink(tempPath.c_str());
}

bool linkReplacing(const std::string& tempPath, const std::string& name) {
    // A second hidden name for the same file, then renamed over name: name
    // always shows a whole file, the old one or this one.
    std::mt19937 pick(std::random_device{}());
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string second;
    for (int attempt = 0;; ++attempt) {
        second = hiddenPattern(folderOf(name));
        for (size_t i = second.size() - 6; i < second.size(); ++i) second[i] = letters[pick() % 62];
        rememberTemporary(second);
        if (link(tempPath.c_str(), second.c_str()) == 0) break;
        int failure = errno;
        forgetTemporary(second);
        if (failure != EEXIST || attempt >= 100) {
            errno = failure;
            return false;
        }
    }
    if (std::rename(second.c_str(), name.c_str()) != 0) {
        int failure = errno;
        removeTemporary(second);
        errno = failure;
        return false;
    }
    forgetTemporary(second);
    return true;
}

void removeTemporaries() {
    for (TemporarySlot& slot : temporaries) {
        if (!slot.used) continue;
        unlink(slot.path);
        slot.used = 0;
    }
}

void removeTemporariesOnSignals() {
    for (int signal : kEndingSignals) {
        struct sigaction action {};
        sigaction(signal, nullptr, &action);
        // A signal the run was started to ignore (nohup, a background job)
        // stays ignored.
        if (action.sa_handler == SIG_IGN) continue;
        action.sa_handler = onEndingSignal;
        sigemptyset(&action.sa_mask);
        for (int other : kEndingSignals) sigaddset(&action.sa_mask, other);
        // A write into a FIFO or standard output goes on after a held signal.
        action.sa_flags = SA_RESTART;
        sigaction(signal, &action, nullptr);
    }
}

SignalHold::SignalHold() {
    // A signal that comes to another thread waits through the depth; one
    // that comes to this thread, through the mask too.
    ++holdDepth;
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kEndingSignals) sigaddset(&held, signal);
    if (holdDepth == 1) pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

SignalHold::~SignalHold() {
    if (--holdDepth > 0) return;
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kEndingSignals) sigaddset(&held, signal);
    int pending = pendingSignal;
    if (pending != 0) removeTemporariesAndEnd(pending);
    // A signal that waited in the mask is handled now.
    pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

std::vector<std::string> removeLeftoverTemporaries(const std::string& folder) {
    std::vector<std::string> removed;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return removed;
    const std::string prefix = ".vorn-";
    const pid_t self = getpid();
    const uid_t me = geteuid();
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        // ".vorn-<pid>-" and the six characters mkstemp chose.
        size_t at = prefix.size();
        size_t digits = 0;
        long pid = 0;
        while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at])) && digits < 10) {
            pid = pid * 10 + (name[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || at >= name.size() || name[at] != '-' || name.size() - at - 1 != 6) continue;
        // Beyond the largest process number no process could have made it;
        // kill would read a negative number as a process group.
        if (pid <= 0 || pid > 0x7fffffffL || pid == self) continue;
        // A process that runs (or one of another user, which kill may not
        // reach) still owns its files.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        const std::string path = folder + "/" + name;
        struct stat file;
        if (lstat(path.c_str(), &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != me) continue;
        if (unlink(path.c_str()) == 0) removed.push_back(folder == "." ? name : path);
    }
    closedir(listing);
    return removed;
}

void protectInput(const std::string& path, const char* role) {
    struct stat file;
    if (stat(path.c_str(), &file) != 0) return;
    protectedInputs.push_back(ProtectedInput{file.st_dev, file.st_ino, role});
}

void forgetProtectedInputs() {
    protectedInputs.clear();
}

const char* protectedInputAt(const std::string& name) {
    struct stat file;
    if (isStandardOutputName(name)) {
        if (fstat(pictureDescriptor >= 0 ? pictureDescriptor : STDOUT_FILENO, &file) != 0)
            return nullptr;
    } else if (stat(name.c_str(), &file) != 0) {
        return nullptr;
    }
    for (const ProtectedInput& input : protectedInputs)
        if (input.device == file.st_dev && input.inode == file.st_ino) return input.role;
    return nullptr;
}

bool finishOutput(OutputFile& out, bool written, int writeFailure) {
    bool ok = written;
    int failure = ok ? 0 : (writeFailure != 0 ? writeFailure : EIO);
    if (ok && std::fflush(out.file) != 0) {
        ok = false;
        failure = errno;
    }
    if (std::fclose(out.file) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    out.file = nullptr;
    if (out.kind == OutputKind::kBeside) {
        if (ok && std::rename(out.tempPath.c_str(), out.target.c_str()) != 0) {
            ok = false;
            failure = errno;
        }
        if (ok) forgetTemporary(out.tempPath);
        else removeTemporary(out.tempPath);
    }
    if (ok) return true;
    errno = failure;
    return false;
}
