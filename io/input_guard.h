// The files a run reads, which no output may replace.
#pragma once

#include <string>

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
