/*
 * Keeps a process-wide list of the files the run reads, identified by device and inode, so a hard
 * link or another path to the script still matches.
 */
#include "io/input_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "io/atomic_file.h"

namespace {

struct ProtectedInput {
    dev_t device;
    ino_t inode;
    const char* role;
};
std::vector<ProtectedInput> protectedInputs;

}  // namespace

void protectInput(const std::string& path, const char* role) {
    struct stat file;
    // A path that cannot be stat'ed is not protected, and nothing reports it.
    if (stat(path.c_str(), &file) != 0) return;
    protectedInputs.push_back(ProtectedInput{file.st_dev, file.st_ino, role});
}

void forgetProtectedInputs() {
    protectedInputs.clear();
}

const char* protectedInputAt(const std::string& name) {
    struct stat file;
    // For a standard-output name, the descriptor that pictures go to is checked; a name that does
    // not exist yet cannot be an input and gives null.
    if (isStandardOutputName(name)) {
        if (fstat(pictureOutputDescriptor(), &file) != 0)
            return nullptr;
    } else if (stat(name.c_str(), &file) != 0) {
        return nullptr;
    }
    for (const ProtectedInput& input : protectedInputs)
        if (input.device == file.st_dev && input.inode == file.st_ino) return input.role;
    return nullptr;
}

