#include "io/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <utility>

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

// This machine's name as it shows in hidden names: letters, digits, '.',
// '_' and '-' kept, anything else '_', at most 64 characters.
const std::string& hostPart() {
    static const std::string host = [] {
        char name[256] = {};
        if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') std::strcpy(name, "localhost");
        std::string kept;
        for (const char* c = name; *c != '\0' && kept.size() < 64; ++c)
            kept += std::isalnum(static_cast<unsigned char>(*c)) || *c == '.' || *c == '_' || *c == '-' ? *c : '_';
        return kept;
    }();
    return host;
}

const char kHiddenPrefix[] = ".vorn-";
const size_t kRandomLetters = 6;

// A name for a new hidden file in folder: ".vorn-<host>-<pid>-" and six
// characters for mkstemp to fill.
std::string hiddenPattern(const std::string& folder) {
    return folder + "/" + kHiddenPrefix + hostPart() + "-" + std::to_string(static_cast<long>(getpid())) +
           "-XXXXXX";
}

// Hidden names are made under this ending and lose it once their file is
// locked, so that no run ever sees a hidden file of a live run unlocked.
const char kUnlockedEnding[] = ".new";

// The locks that mark the hidden files of this run as taken: a descriptor
// of each file (its own open file description), held with flock until the
// file is renamed or removed.
std::vector<std::pair<std::string, int>> heldLocks;

void releaseLock(const std::string& path) {
    for (size_t i = 0; i < heldLocks.size(); ++i) {
        if (heldLocks[i].first != path) continue;
        close(heldLocks[i].second);
        heldLocks.erase(heldLocks.begin() + long(i));
        return;
    }
}

// A new hidden file in folder, locked for as long as this run has it:
// created under a name no other run looks at, locked, then given its
// hidden name. The descriptor (open for reading and writing), or -1 with
// errno set.
int createLockedHidden(const std::string& folder, std::string& path) {
    std::string pattern = hiddenPattern(folder) + kUnlockedEnding;
    const int ending = int(sizeof(kUnlockedEnding) - 1);
    int fd = mkostemps(pattern.data(), ending, O_CLOEXEC);
    if (fd < 0) return -1;
    std::string hidden = pattern.substr(0, pattern.size() - size_t(ending));
    int lock = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    // A file system without locks still gets its hidden file; only the
    // sweep of leftovers in other runs cannot tell it is live.
    if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) != 0 && errno != ENOLCK && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        int failure = errno;
        close(lock);
        close(fd);
        unlink(pattern.c_str());
        errno = failure;
        return -1;
    }
    // Never over another file: the name's random part makes that all but
    // impossible, and renameat2 says so when it happens.
    int renamed = renameat2(AT_FDCWD, pattern.c_str(), AT_FDCWD, hidden.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) renamed = std::rename(pattern.c_str(), hidden.c_str());
    if (renamed != 0) {
        int failure = errno;
        if (lock >= 0) close(lock);
        close(fd);
        unlink(pattern.c_str());
        errno = failure;
        return -1;
    }
    if (lock >= 0) heldLocks.emplace_back(hidden, lock);
    path = hidden;
    return fd;
}

// Takes the lock of the regular file of this user at path when no live
// run holds it: the descriptor that holds it (still the file under that
// name), or -1 when the file is held, missing, of another kind or another
// user's.
int lockIfFree(const std::string& path) {
    // Read and write: a lock over NFS is a write lock on the server.
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat opened, named;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != geteuid() ||
        flock(fd, LOCK_EX | LOCK_NB) != 0 || lstat(path.c_str(), &named) != 0 ||
        named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        close(fd);
        return -1;
    }
    return fd;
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
    std::string pattern;
    int fd = createLockedHidden(folderOf(out.target), pattern);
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
        releaseLock(pattern);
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
    releaseLock(path);
}

void removeTemporary(const std::string& tempPath) {
    if (tempPath.empty()) return;
    for (TemporarySlot& slot : temporaries)
        if (slot.used && tempPath == slot.path) slot.used = 0;
    unlink(tempPath.c_str());
    // Unlocked only once the name is gone: no other run can take it for a
    // leftover in between.
    releaseLock(tempPath);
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

namespace {

// name with "-<n>" before its extension (the last '.' of its file name);
// name itself for n = 1.
std::string numberedName(const std::string& name, int n) {
    if (n == 1) return name;
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        dot = name.size();
    return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

}  // namespace

bool linkAsOwnName(const std::string& tempPath, const std::string& name, std::string& chosen) {
    const int kTries = 1000;
    for (int n = 1; n <= kTries; ++n) {
        const std::string candidate = numberedName(name, n);
        if (link(tempPath.c_str(), candidate.c_str()) == 0) {
            chosen = candidate;
            return true;
        }
        if (errno != EEXIST) return false;
        // A file no live run holds (the frames of a run that ended) is
        // replaced, holding its lock meanwhile so that no other run takes
        // it too; anything else keeps its name.
        const int lock = lockIfFree(candidate);
        if (lock < 0) continue;
        const bool linked = linkReplacing(tempPath, candidate);
        const int failure = errno;
        close(lock);
        if (!linked) {
            errno = failure;
            return false;
        }
        chosen = candidate;
        return true;
    }
    errno = EEXIST;
    return false;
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

namespace {

// A leftover whose lock is free is removed at once when this machine made
// it; a file of another machine only when it has not been written for a
// day as well, since a folder shared over a network may not carry the
// locks of other machines.
const time_t kForeignLeftoverSeconds = 24 * 60 * 60;

// Whether name is a hidden name this machine gives: ".vorn-<host>-<pid>-"
// and six characters, with this machine's name.
bool madeHere(const std::string& name) {
    const std::string start = kHiddenPrefix + hostPart() + "-";
    if (name.compare(0, start.size(), start) != 0) return false;
    size_t at = start.size();
    size_t digits = 0;
    while (at < name.size() && std::isdigit(static_cast<unsigned char>(name[at]))) ++at, ++digits;
    return digits > 0 && at < name.size() && name[at] == '-' && name.size() - at - 1 == kRandomLetters;
}

}  // namespace

std::vector<std::string> removeLeftoverTemporaries(const std::string& folder) {
    std::vector<std::string> removed;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return removed;
    const time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.compare(0, sizeof(kHiddenPrefix) - 1, kHiddenPrefix) != 0) continue;
        const std::string path = folder + "/" + name;
        // A live run holds the lock of each of its hidden files, under every
        // name they have; this run's own files are held too.
        const int lock = lockIfFree(path);
        if (lock < 0) continue;
        struct stat file;
        const bool old = fstat(lock, &file) == 0 && now - file.st_mtime > kForeignLeftoverSeconds;
        if ((madeHere(name) || old) && unlink(path.c_str()) == 0)
            removed.push_back(folder == "." ? name : path);
        close(lock);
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
