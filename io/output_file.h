// Output files are never replaced by a partial result: a picture or an
// animation is written to a new hidden file in the target's folder and
// renamed over the target once it holds something complete. A run that fails
// earlier leaves an existing file as it was, and two runs on one output each
// write a whole file of their own (the last rename wins).
//
// What "the target" is: a symbolic link is followed to the file it names
// (which is created when the link dangles), so the link stays a link; a
// device or a FIFO is written straight into, with no hidden file and no
// rename; the name "-" (also "-.bmp" and "-.png", which choose the format)
// is standard output.
//
// Hidden files are named ".vorn-<host>-<pid>-XXXXXX" (six random
// characters), unique to one run on one machine, and the run holds a lock
// (flock) on each of them while it lives: the leftovers of a run that no
// longer runs (ended by SIGKILL, say) are those whose lock is free, whatever
// machine or process namespace made them, and can be removed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The line for an output file that cannot be written: its name and the
// system's reason (standard error). The driver and the writers print it.
inline const char* const kCantWriteFileText = "error: can't write file '%s': %s\n";

// True for "-", "-.bmp" and "-.png" (the extension in any case): the
// picture goes to standard output.
bool isStandardOutputName(const std::string& name);

// From now on the pictures named "-" go to what is standard output now, and
// everything else the program prints there goes to standard error, so that
// the picture is the only thing on it. False with errno set when the
// descriptors cannot be arranged.
bool takeStandardOutputForPicture();

// The file the output name finally refers to: symbolic links followed one by
// one (relative ones from the link's folder), to a name that is not a link
// or does not exist yet. False with errno ELOOP after 40 links.
bool resolveOutputName(const std::string& name, std::string& resolved);

// How the output will be written.
enum class OutputKind {
    kBeside,          // a regular file, or none yet: a hidden file renamed over it
    kInPlace,         // a device or a FIFO, written straight into
    kStandardOutput,  // the name "-"
};

// An output file being written.
struct OutputFile {
    std::FILE* file = nullptr;
    OutputKind kind = OutputKind::kBeside;
    std::string target;    // the file replaced at the end, links followed
    std::string tempPath;  // the hidden file; empty unless kind is beside
};

// Opens the output for writing: a new, empty hidden file beside the target,
// open for reading and writing, with the permissions a newly created file
// would get; or the device, FIFO or standard output itself (a FIFO waits for
// its reader). False with errno set when the output cannot be written: the
// folder is missing or not writable (ENOENT, EACCES, ...), the target is a
// folder (EISDIR) or a write-protected file (EACCES), or, in a folder with
// the sticky bit, a file of another user that could not be renamed over
// (EPERM).
bool openOutput(const std::string& name, OutputFile& out);

// Tells in advance whether openOutput and the final rename would succeed,
// leaving nothing behind and opening no device or FIFO; false with errno set
// when they would not. needsSeeking refuses a FIFO or standard output with
// ESPIPE.
bool canWriteOutput(const std::string& name, bool needsSeeking = false);

// Ends a whole-file write begun with openOutput. When written, the file is
// flushed, closed and renamed over its target; otherwise, or when any of that
// fails, a hidden file is closed and removed and the target stays as it was.
// False with errno set to the first failure: writeFailure (EIO when 0) for a
// write that failed before.
bool finishOutput(OutputFile& out, bool written, int writeFailure);

// Removes a hidden file that will not replace its target.
void removeTemporary(const std::string& tempPath);
// The hidden file no longer needs removing by a signal (it was renamed).
void forgetTemporary(const std::string& tempPath);

// Gives the file at tempPath the further name name, replacing a file of that
// name (through a second hidden name renamed over it), so that the content
// shows under name while the hidden name still belongs to this run. False
// with errno set.
bool linkReplacing(const std::string& tempPath, const std::string& name);

// Gives the file at tempPath a name of its own: name, or else name with
// "-2", "-3", ... before its extension, the first that is free or holds
// a regular file of this user that no live run holds (which is replaced).
// chosen gets the name. False with errno set.
bool linkAsOwnName(const std::string& tempPath, const std::string& name, std::string& chosen);

// From now on, a run ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT (Ctrl-C,
// kill, a closed terminal, Ctrl-\) first removes the hidden files it has
// open, then ends as the signal would have ended it. Signals the run was
// started to ignore stay ignored.
void removeTemporariesOnSignals();

// While one lives, those signals wait: a file is written whole (a frame with
// its index and header) and the signal acts when the last hold ends.
class SignalHold {
public:
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
};

// The leftover hidden files in folder: those of this user whose lock no
// live run holds, made on this machine or, for a folder that other machines
// share, not written for a day. Each is removed; the result names the ones
// removed.
std::vector<std::string> removeLeftoverTemporaries(const std::string& folder);

// The folder part of a file name: "." for a bare name, "/" for one in the root.
std::string folderOf(const std::string& name);

// Files a run reads and must never write over: the script and the samples
// file. protectInput notes a file by its device and inode (links to it
// included); it must exist.
void protectInput(const std::string& path, const char* role);
// The role of the protected file that name is ("the script"), or null.
const char* protectedInputAt(const std::string& name);
// Forgets the protected files: a job that follows another in the same
// process (a watch's next round) notes its own, as the files a saved script
// replaced may have left their numbers to new files.
void forgetProtectedInputs();

// Removes every hidden file the run has open, for a run that ends without
// finishing them (memory that ran out).
void removeTemporaries();
