// Output files are never replaced by a partial result: a picture or an
// animation is written to a new temporary file in the target's folder and
// renamed over the target once it holds something complete. A run that fails
// earlier leaves an existing file as it was, and two runs on one output each
// write a whole file of their own (the last rename wins).
#pragma once

#include <cstdio>
#include <string>

// The line for an output file that cannot be written: its name and the
// system's reason (standard error). The driver and the frame files both
// print it.
inline const char* const kCantWriteFileText = "error: can't write file '%s': %s\n";

// Creates a new, empty temporary file in the folder of target, open for
// reading and writing, with the permissions a newly created file would get;
// its name goes to tempPath. Null with errno set when the target cannot be
// replaced: the folder is missing or not writable (ENOENT, EACCES, ...), the
// target is a folder (EISDIR) or a write-protected file (EACCES).
std::FILE* openBeside(const std::string& target, std::string& tempPath);

// Tells in advance whether openBeside would succeed, leaving nothing behind;
// false with errno set when it would not.
bool canReplace(const std::string& target);

// Renames the temporary file over the target; false with errno set.
bool replaceWith(const std::string& tempPath, const std::string& target);

// Removes a temporary file that will not replace its target.
void removeTemporary(const std::string& tempPath);

// From now on, a run ended by SIGINT, SIGTERM or SIGHUP (Ctrl-C, kill, a
// closed terminal) first removes the temporary files it has open, then ends
// as the signal would have ended it. Signals the run ignores stay ignored.
void removeTemporariesOnSignals();

// Removes every temporary file the run has open, for a run that ends
// without finishing them (memory that ran out).
void removeTemporaries();

// Ends a whole-file write begun with openBeside. When written, the file is
// flushed, closed and renamed over target; otherwise, or when any of that
// fails, it is closed and removed and target stays as it was. False with
// errno set to the first failure: writeFailure (EIO when 0) for a write that
// failed before.
bool finishBeside(std::FILE* file, const std::string& tempPath, const std::string& target, bool written,
                  int writeFailure);
