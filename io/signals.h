// The hidden files a run has open, and the signals that end a run: a run
// ended by Ctrl-C, kill, a closed terminal or Ctrl-\ removes its hidden
// files first, and a file being written is finished before the signal acts.
// Each hidden file stays locked (flock) until it is renamed or removed, so
// that other runs can tell it from a leftover.
#pragma once

#include <string>

// Notes a hidden file of this run, for a signal to remove.
void rememberTemporary(const std::string& path);
// Keeps lockFd, a descriptor holding the lock of the hidden file at path,
// open until the file is forgotten or removed.
void holdLockUntilGone(const std::string& path, int lockFd);

// Removes a hidden file that will not replace its target.
void removeTemporary(const std::string& tempPath);
// The hidden file no longer needs removing by a signal (it was renamed).
void forgetTemporary(const std::string& tempPath);

// From now on, a run ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT (Ctrl-C,
// kill, a closed terminal, Ctrl-\) first removes the hidden files it has
// open, then ends as the signal would have ended it. Signals the run was
// started to ignore stay ignored.
void removeTemporariesOnSignals();

// The line (what the run keeps, and where) that a run ended by one of
// those signals writes to standard error before it ends; lines of 8 KiB or
// more are not kept.
void setSignalNote(const std::string& line);

// While one lives, those signals wait: a file is written whole (a frame with
// its index and header) and the signal acts when the last hold ends.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
};

// Removes every hidden file the run has open, for a run that ends without
// finishing them (memory that ran out).
void removeTemporaries();
