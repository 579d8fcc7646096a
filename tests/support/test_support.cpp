/*
 * Starts programs in child processes the way the tests need them. runProgram forks, moves into the
 * given folder, sends standard output and error to files in its own TempDir, and reads them back
 * once the child has ended; runVorn and linkVorn point it at the vorn executable. TempDir owns a
 * folder that mkdtemp creates and the destructor removes with its contents. The scene builders
 * paste a shared case script into an animation loop. runCommand and commandOutput read a shell
 * command's output through popen, which probeFrames uses for ffprobe.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vorntest {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-test-XXXXXX").string();
    // mkdtemp fills in the six X's in place, so the edited buffer becomes the path.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::write(const std::string& name, const std::string& text) const {
    std::string full = file(name);
    std::ofstream out(full, std::ios::binary);
    out << text;
    return full;
}

// A file that cannot be opened reads as empty, which sharedScript takes to mean the script is
// missing.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

std::string sharedScript(const std::string& name) {
    const std::string path = std::string(VORN_CASES_DIR) + "/shared/" + name;
    std::string text = readFile(path);
    if (text.empty()) throw std::runtime_error("no shared script " + path);
    size_t start = 0;
    // Drops whole lines that start with '//' in the first column, stopping at the first line that
    // does not; for example, '// a\n// b\nbuild' gives 'build'.
    while (text.compare(start, 2, "//") == 0) {
        const size_t end = text.find('\n', start);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return text.substr(start);
}

std::string turningScene(int frames) {
    return "camera position(0,0,-4) vertical(0,1,0);\n"
           "for (k = 0; k < " + std::to_string(frames) + "; k++) {\n"
           "    light position(-3,4,-5) color(1);\n"
           + sharedScript("tetrahedron.ifs") +
           "    build rotate(0, 1, 0, k * 20) T; color(1, 0.8, 0.3);\n"
           "    save_frame();\n"
           "}\n";
}

std::string slidingScene(int frames, bool random) {
    // The sliding corner's x offset is 0.3 * k / frames, so with 4 frames it is 0, 0.075, 0.15 and
    // 0.225.
    const std::string n = std::to_string(frames);
    return "\nfps(12);\n"
           "camera position(0.3, 0.5, -4) vertical(0, 1, 0);\n"
           "for (k = 0; k < " + n + "; k++) {\n"
           "    light position(-3, 4, -5) color(1);\n"
           "    set T = (translate(0, 0.5, 0) 0.5 + translate(-0.47, -0.17, 0) 0.5\n"
           "           + translate(0.24, -0.17, 0.41) 0.5 + translate(0.3 * k / " + n +
           (random ? " + rnd(0.2)" : "") + ", -0.17, -0.41) 0.5) T;\n"
           "    build rotate(0, 1, 0, k * 30) T; color(1, 0.8, 0.3);\n"
           "    save_frame();\n"
           "}\n";
}

std::string probeFrames(const std::string& path) {
    return commandOutput("/usr/bin/ffprobe -v error -count_frames -select_streams v:0 "
                         "-show_entries stream=nb_read_frames -of csv=p=0 '" + path + "' 2>&1");
}

RunResult runVorn(const std::vector<std::string>& args, const std::string& dir,
                  const std::vector<std::string>& env, unsigned timeLimitSeconds) {
    return runProgram(VORN_BINARY, args, dir, env, timeLimitSeconds);
}

std::string linkVorn(const TempDir& dir) {
    std::string link = dir.file("vorn");
    // create_symlink throws when dir already has an entry named vorn.
    std::filesystem::create_symlink(VORN_BINARY, link);
    return link;
}

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& dir, const std::vector<std::string>& env,
                     unsigned timeLimitSeconds) {
    TempDir capture;
    std::string outPath = capture.file("stdout");
    std::string errPath = capture.file("stderr");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A failed chdir exits with 127, the same status as a failed exec.
        if (chdir(dir.c_str()) != 0) _exit(127);
        int outFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errFd = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Standard input is /dev/null, so a program that reads it gets end of file at once.
        int nullFd = open("/dev/null", O_RDONLY);
        dup2(nullFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        for (const std::string& e : env) {
            size_t eq = e.find('=');
            std::string name = e.substr(0, eq);
            std::string value = eq == std::string::npos ? "" : e.substr(eq + 1);
            // An empty value unsets the variable, so NAME= cannot set NAME to an empty string.
            if (value.empty()) unsetenv(name.c_str());
            else setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv;
        std::string binary = program;
        argv.push_back(binary.data());
        // execv needs non-const char*, so the arguments are copied into strings the child owns.
        std::vector<std::string> copies(args);
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The alarm outlives exec: the program gets SIGALRM at the limit.
        if (timeLimitSeconds > 0) alarm(timeLimitSeconds);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    RunResult result;
    // A death by signal is reported shell style as 128 plus the signal number; for example,
    // SIGKILL (9) gives 137.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    // The capture files are read after the child has ended and before capture removes them on
    // return.
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives no set order, so the names are sorted to make them comparable.
    std::sort(names.begin(), names.end());
    return names;
}

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    // pclose returns a wait status rather than the exit code, so 0 means the command exited with
    // 0.
    result.status = pclose(pipe);
    return result;
}

std::string commandOutput(const std::string& command) {
    CommandResult result = runCommand(command);
    return result.status == 0 ? result.out : std::string();
}

}  // namespace vorntest
