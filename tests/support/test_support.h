// Helpers shared by the test programs: temporary folders and running the
// vorn executable as a user would.
#pragma once

#include <string>
#include <vector>

namespace vorntest {

// A fresh folder under the system's temporary directory, removed with
// everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes text to name inside the folder and returns the full path.
    std::string write(const std::string& name, const std::string& text) const;

private:
    std::string path_;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the vorn executable with the arguments in the folder dir, with the
// given environment additions ("NAME=value"; "NAME=" unsets NAME), and
// collects standard output, standard error and the exit status. With a time
// limit, a run still going after that many seconds is killed by SIGALRM and
// its status is 128 + SIGALRM.
RunResult runVorn(const std::vector<std::string>& args, const std::string& dir,
                  const std::vector<std::string>& env = {}, unsigned timeLimitSeconds = 0);
// The same for the program at the path binary (a link to vorn, for example).
RunResult runProgram(const std::string& binary, const std::vector<std::string>& args,
                     const std::string& dir, const std::vector<std::string>& env = {},
                     unsigned timeLimitSeconds = 0);
// Makes a link named "vorn" to the vorn executable inside dir and returns its
// path. Run through it, the program takes dir for its own folder, so the
// samples library that the build puts beside the executable is not found.
std::string linkVorn(const TempDir& dir);

std::string readFile(const std::string& path);

// A scene script that several tests share, tests/cases/shared/<name>,
// without the comment lines it starts with. The cases runner leaves that
// folder out.
std::string sharedScript(const std::string& name);
// An animation of frames frames: the shared tetrahedron, turned by k * 20
// degrees in frame k, under one light.
std::string turningScene(int frames);
// An animation of frames frames at 12 a second: a tetrahedron turned by 30
// degrees a frame, one corner sliding along x; with random, that corner
// also moves by rnd(0.2), so that the frames hang on the run's seed.
std::string slidingScene(int frames, bool random);
// The frames ffprobe (installed with the test packages) reads from the
// video or animation at path, as it prints them, or "" when it reports any
// error.
std::string probeFrames(const std::string& path);

// The names in a folder, sorted, hidden ones included.
std::vector<std::string> filesIn(const std::string& folder);

// What a shell command writes on its standard output, and how it ended
// (pclose's status; -1 when it could not be started).
struct CommandResult {
    int status = -1;
    std::string out;
};
CommandResult runCommand(const std::string& command);
// The standard output of a command that succeeds; empty when it fails.
std::string commandOutput(const std::string& command);

}  // namespace vorntest
