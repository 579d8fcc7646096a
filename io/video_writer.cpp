/*
 * Runs one ffmpeg child for each VideoWriter and checks beforehand that ffmpeg and the extension's
 * encoder are there, using encoder settings parsed from a built-in table. create resolves the
 * names, starts ffmpeg reading raw bgr24 frames from a pipe, and keeps the pipe's write end.
 * addFrame flips each frame to top row first and writes it whole. close shuts the pipe, waits for
 * ffmpeg, and then removes, renames or keeps the partial file. A writer is open while encoder_ is
 * not negative; endEncoder sets it to -1, so close and the destructor end the child at most once.
 */
#include "io/video_writer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "io/output_file.h"

// Passed to posix_spawnp, so ffmpeg gets this process's environment.
extern char** environ;

namespace {

const char* const kEncoderProgram = "ffmpeg";

// farm/video_settings.txt, built in.
const char* const kSettingsText =
#include "video_settings.inc"
    ;

// Each line reads "extension encoder option...". A line is skipped when it has fewer than two
// words or its first word starts with '#'. For example, "mp4 libx264 -crf 18" gives encoder
// libx264 and options {"-crf", "18"}.
std::vector<VideoSettings> readSettings() {
    std::vector<VideoSettings> all;
    std::istringstream lines(kSettingsText);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        VideoSettings s;
        if (!(words >> s.extension) || s.extension[0] == '#' || !(words >> s.encoder)) continue;
        for (std::string word; words >> word;) s.options.push_back(word);
        all.push_back(std::move(s));
    }
    return all;
}

const std::vector<VideoSettings>& settings() {
    // Parsed on first use and never changed afterwards, so the pointers that videoSettingsFor
    // returns into it stay valid.
    static const std::vector<VideoSettings> all = readSettings();
    return all;
}

std::string lowerExtension(const std::string& fileName) {
    const size_t dot = fileName.rfind('.');
    // Only a dot in the last path component counts. "clips.d/movie" has a '/' after its dot, so
    // the result is "". "movie.MP4" gives "mp4".
    if (dot == std::string::npos || fileName.find('/', dot) != std::string::npos) return "";
    std::string extension = fileName.substr(dot + 1);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// The program found on PATH as execvp would find it; empty when none.
std::string findProgram(const char* program) {
    const char* path = std::getenv("PATH");
    // An empty PATH entry, as in "a::b" or a trailing ':', means the current folder. Because the
    // loop runs while start <= size, the empty entry after a trailing ':' is also tried.
    std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        if (folder.empty()) folder = ".";
        const std::string candidate = folder + "/" + program;
        struct stat st;
        // A folder, or a file this process may not execute, is passed over and the search goes on.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

// The pointers point into the strings of args, so args must stay alive and unchanged until the
// spawn call has returned.
std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return argv;
}

// Spawns args with standard input from inFd (or /dev/null when negative)
// and standard output to outFd (or /dev/null), in a process group of its
// own and with the usual signals at their defaults. -1 with errno set when
// it cannot be started.
pid_t spawn(std::vector<std::string> args, int inFd, int outFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inFd, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // A blocked or ignored signal would otherwise pass through exec into ffmpeg. Process group 0
    // makes the child the leader of a new group.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::vector<char*> argv = argvOf(args);
    pid_t pid = -1;
    const int failure = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawnp returns its error number instead of setting errno, so it is copied into errno
    // for the caller.
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return pid;
}

// Waits for the process; true when it exited with status 0.
bool waitFor(pid_t pid) {
    int status = 0;
    // Retried only when a signal interrupts the wait. A child killed by a signal is not WIFEXITED,
    // so it also gives false.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The standard output of the command; false when it could not be run or failed.
bool outputOf(const std::vector<std::string>& args, std::string& out) {
    int fds[2];
    // The parent closes the write end right after the spawn, so read sees end of file once the
    // child exits. If it stayed open, the loop below would block for ever.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    const pid_t pid = spawn(args, -1, fds[1]);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return false;
    }
    char buffer[4096];
    for (;;) {
        // Any read error other than EINTR stops the reading, but the child is still waited for.
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    return waitFor(pid);
}

bool writeAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        // A pipe may take fewer bytes than asked. The loop goes on with the rest, and a failure
        // such as EPIPE gives false.
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

const VideoSettings* videoSettingsFor(const std::string& fileName) {
    const std::string extension = lowerExtension(fileName);
    for (const VideoSettings& s : settings())
        if (s.extension == extension) return &s;
    return nullptr;
}

bool isVideoName(const std::string& fileName) { return videoSettingsFor(fileName) != nullptr; }

std::string missingVideoEncoder(const std::string& fileName) {
    const VideoSettings* s = videoSettingsFor(fileName);
    if (s == nullptr) return "";
    // The checks run in order: the program on PATH, a run of it that exits 0, then its list naming
    // the encoder. The message of the first check that fails is returned.
    if (findProgram(kEncoderProgram).empty())
        return "the program ffmpeg is not found; install it (Debian: apt-get install ffmpeg)";
    std::string encoders;
    if (!outputOf({kEncoderProgram, "-hide_banner", "-nostdin", "-encoders"}, encoders))
        return "ffmpeg does not run; reinstall it (Debian: apt-get install ffmpeg)";
    // A line of the list: flags, the encoder's name, its description.
    std::istringstream lines(encoders);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string flags, name;
        // Header lines of the list are read too, but only a line whose second word equals the
        // encoder's name matches.
        if (words >> flags >> name && name == s->encoder) return "";
    }
    return "ffmpeg has no " + s->encoder + " encoder; install an ffmpeg that has it (Debian: apt-get install ffmpeg)";
}

std::unique_ptr<VideoWriter> VideoWriter::create(const std::string& fileName, uint32_t width, uint32_t height,
                                                 float fps,
                                                 const std::vector<std::pair<std::string, std::string>>& metadata) {
    const VideoSettings* s = videoSettingsFor(fileName);
    if (s == nullptr || width == 0 || height == 0) {
        errno = EINVAL;
        return nullptr;
    }
    std::unique_ptr<VideoWriter> w(new VideoWriter());
    w->name_ = fileName;
    if (!resolveOutputName(fileName, w->target_)) return nullptr;
    w->partial_ = partialAnimationName(w->target_);
    struct stat st;
    // Looked up before anything is written, for keptBeside.
    w->earlier_ = lstat(w->target_.c_str(), &st) == 0;
    if (!canWriteOutput(w->partial_)) return nullptr;
    w->width_ = width;
    w->height_ = height;
    // The buffer holds one whole frame at 3 bytes a pixel. A 640x480 frame takes 921600 bytes,
    // sent in one writeAll.
    w->row_.resize(size_t{3} * width * height);

    char size[32], rate[32];
    // For example, 640 by 480 gives "640x480". 29.97f prints as "29.97", because %.6g rounds away
    // the float's error.
    std::snprintf(size, sizeof size, "%ux%u", width, height);
    // Six digits: the rate as the script wrote it, not the float nearest to it.
    std::snprintf(rate, sizeof rate, "%.6g", double(fps));
    std::vector<std::string> args = {kEncoderProgram, "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "bgr24", "-video_size", size,
                                     "-framerate", rate, "-i", "pipe:0"};
    // The raw-input options come before "-i". The extension's output options and the metadata
    // follow it, and the output name comes last.
    args.insert(args.end(), s->options.begin(), s->options.end());
    for (const auto& entry : metadata) {
        args.push_back("-metadata");
        args.push_back(entry.first + "=" + entry.second);
    }
    // "file:" keeps a name that begins with "-" or holds ':' a file name.
    args.push_back("file:" + w->partial_);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    w->encoder_ = spawn(args, fds[0], -1);
    // Saved before the close below, which may change errno.
    const int failure = errno;
    ::close(fds[0]);
    if (w->encoder_ < 0) {
        ::close(fds[1]);
        errno = failure;
        return nullptr;
    }
    w->pipe_ = fds[1];
    return w;
}

// Closes as incomplete, so the partial file is never renamed over the target. It is kept when
// frames were written and removed when none were.
VideoWriter::~VideoWriter() {
    if (encoder_ < 0) return;
    try {
        close(false);
    } catch (...) {
        // Memory ran out on the way: the encoder has been waited for.
    }
}

// Reported only when a file of the target name existed at the start and a frame reached the
// partial file. With no frames, close removes the partial file.
std::string VideoWriter::keptBeside() const { return earlier_ && frames_ > 0 ? partial_ : ""; }

bool VideoWriter::addFrame(const Picture& picture) {
    if (encoder_ < 0) {
        errno = EBADF;
        return false;
    }
    // Only 3 * width bytes of each source row are copied. Any padding within rowStride is left out
    // of the stream.
    if (picture.pixels == nullptr || picture.width != width_ || picture.height != height_) {
        errno = EINVAL;
        return false;
    }
    // The frame buffer holds the bottom row first: the encoder takes the top one first.
    const size_t rowBytes = size_t{3} * width_;
    // Output row y comes from source row height-1-y; at height 480, output row 0 is source row
    // 479.
    for (uint32_t y = 0; y < height_; ++y)
        std::memcpy(&row_[size_t{y} * rowBytes], picture.pixels + size_t{height_ - 1 - y} * picture.rowStride,
                    rowBytes);
    // Ctrl-C or a kill waits for the whole frame: the encoder never gets part of one.
    SignalHold hold;
    // On failure frames_ is not counted up, and errno is left as write set it.
    if (!writeAll(pipe_, row_.data(), row_.size())) return false;
    ++frames_;
    return true;
}

bool VideoWriter::endEncoder() {
    ::close(pipe_);
    pipe_ = -1;
    const bool ok = waitFor(encoder_);
    encoder_ = -1;
    return ok;
}

bool VideoWriter::close(bool complete) {
    if (encoder_ < 0) {
        errno = EBADF;
        return false;
    }
    // The hold lasts across the wait and across the removal or rename of the partial file.
    SignalHold hold;
    bool ok = endEncoder();
    // With no frames, the partial file is removed whether or not ffmpeg succeeded. With frames, a
    // good encoder and a complete run, it is renamed over the target, and a failed rename returns
    // false with errno from rename. In any other case the partial file stays.
    if (frames_ == 0) {
        unlink(partial_.c_str());
    } else if (ok && complete && std::rename(partial_.c_str(), target_.c_str()) != 0) {
        return false;
    }
    if (!ok) errno = EIO;
    return ok;
}
