#include "io/signals.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// The temporary files open now, for a signal handler to remove: a slot is
// filled before it is marked used, and a handler only reads it. A run has at
// most an animation (with a second name while it is given one) and one
// picture open at a time.
struct TemporarySlot {
    volatile std::sig_atomic_t used = 0;
    char path[4096];
};

// What a signal handler reads, in one place; it lives as long as the
// process, as handlers may run at any time.
struct SignalState {
    TemporarySlot temporaries[4];
    // Signals that arrive while a SignalHold lives wait in pendingSignal.
    volatile std::sig_atomic_t holdDepth = 0;
    volatile std::sig_atomic_t pendingSignal = 0;
    // The line a signal's end writes first: its length is 0 while the text
    // is being replaced, so that a handler never writes half of one.
    char note[8192];
    volatile std::sig_atomic_t noteLength = 0;
};
SignalState state;

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Removes the temporary files, then ends the run as the signal would have.
// Only async-signal-safe calls.
void removeTemporariesAndEnd(int signal) {
    for (TemporarySlot& slot : state.temporaries)
        if (slot.used) unlink(slot.path);
    if (state.noteLength > 0) {
        ssize_t written = write(STDERR_FILENO, state.note, static_cast<size_t>(state.noteLength));
        (void)written;
    }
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
    if (state.holdDepth > 0) {
        state.pendingSignal = signal;
        return;
    }
    removeTemporariesAndEnd(signal);
}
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
}  // namespace

void rememberTemporary(const std::string& path) {
    if (path.size() >= sizeof(state.temporaries[0].path)) return;
    for (TemporarySlot& slot : state.temporaries) {
        if (slot.used) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        // The name is whole before a handler can see the slot in use.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.used = 1;
        return;
    }
}

void holdLockUntilGone(const std::string& path, int lockFd) { heldLocks.emplace_back(path, lockFd); }

void forgetTemporary(const std::string& path) {
    for (TemporarySlot& slot : state.temporaries)
        if (slot.used && path == slot.path) slot.used = 0;
    releaseLock(path);
}

void removeTemporary(const std::string& tempPath) {
    if (tempPath.empty()) return;
    for (TemporarySlot& slot : state.temporaries)
        if (slot.used && tempPath == slot.path) slot.used = 0;
    unlink(tempPath.c_str());
    // Unlocked only once the name is gone: no other run can take it for a
    // leftover in between.
    releaseLock(tempPath);
}

void removeTemporaries() {
    for (TemporarySlot& slot : state.temporaries) {
        if (!slot.used) continue;
        unlink(slot.path);
        slot.used = 0;
    }
}

void setSignalNote(const std::string& line) {
    state.noteLength = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (line.empty() || line.size() >= sizeof(state.note)) return;
    std::memcpy(state.note, line.data(), line.size());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    state.noteLength = static_cast<std::sig_atomic_t>(line.size());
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
    ++state.holdDepth;
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kEndingSignals) sigaddset(&held, signal);
    if (state.holdDepth == 1) pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

SignalHold::~SignalHold() {
    if (--state.holdDepth > 0) return;
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kEndingSignals) sigaddset(&held, signal);
    int pending = state.pendingSignal;
    if (pending != 0) removeTemporariesAndEnd(pending);
    // A signal that waited in the mask is handled now.
    pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

