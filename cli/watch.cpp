#include "cli/watch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>

#include "cli/live_server.h"
#include "cli/live_status.h"
#include "cli/messages.h"
#include "cli/run_driver.h"
#include "engine/digraph.h"
#include "io/frame_buffer.h"
#include "io/output_file.h"
#include "io/progress_line.h"
#include "io/samples.h"
#include "io/script_source.h"

namespace {

// Saves that follow one another within this time make one round: an
// editor's write, rename and attribute change, or a script and the file it
// includes saved together.
const int kQuietMilliseconds = 100;

// Ctrl-C: the render in hand stops, and the watch ends once it has.
std::atomic<bool> interrupted{false};
std::atomic<std::atomic<bool>*> renderStop{nullptr};
int wakePipe[2] = {-1, -1};

void onInterrupt(int) {
    const int saved = errno;
    interrupted = true;
    if (std::atomic<bool>* stop = renderStop.load()) stop->store(true);
    const char byte = 0;
    if (write(wakePipe[1], &byte, 1) < 0) {
        // The pipe is full: a wake-up is already waiting.
    }
    errno = saved;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string durationText(double seconds) {
    const unsigned ms = static_cast<unsigned>(seconds * 1000.0 + 0.5);
    return elapsedUnits(ms / 1000, ms % 1000).substr(1);
}

// The text a round renders, for the page: the script file or the sample.
std::string roundScriptText(const RunOptions& options) {
    ScriptSource script;
    if (samplePicked(options)) return "";
    if (!options.scriptFile || !script.load(*options.scriptFile)) return "";
    return std::string(script.text.c_str(), script.text.length());
}

struct RoundTimes {
    bool ok = false;
    double draftSeconds = 0.0;
    double pictureSeconds = 0.0;
};

// One round: the draft at a quarter of the size, scaled up, with the fast
// normals, then the full picture, both drawn into frame with their progress
// on progressLine. An animation has no draft. The files the round read are
// added to files.
RoundTimes runRound(const RunOptions& options, FrameBuffer& frame, ProgressLine& progressLine, LiveStatus* status,
                    std::vector<std::string>& files) {
    RoundTimes times;
    RunOptions job = options;
    job.extras.filesRead = &files;
    const auto userBeforeRun = options.extras.beforeRun;
    job.extras.beforeRun = [&](Digraph& scene) {
        renderStop = &scene.stop;
        if (interrupted) scene.stop = true;
        if (status) {
            scene.hooks.progress = [status, progress = scene.hooks.progress](double percent) {
                status->setProgress(percent);
                if (progress) progress(percent);
            };
        }
        if (userBeforeRun) userBeforeRun(scene);
    };
    // Ctrl-C may come at any time: the scene's stop flag is offered to it
    // only while the scene lives.
    const auto userAfterRun = options.extras.afterRun;
    job.extras.afterRun = [&](Digraph& scene, bool ran) {
        renderStop = nullptr;
        if (userAfterRun) userAfterRun(scene, ran);
    };
    job.extras.pictureWritten = [&](const Picture& picture) {
        if (status) status->setPicture(picture);
    };

    // The draft: the frame's settings shrunk, the picture grown back.
    RunOptions draft = job;
    draft.draftNormals = true;
    draft.extras.picturesOnly = true;
    unsigned fullWidth = 0, fullHeight = 0;
    draft.extras.beforeRun = [&](Digraph& scene) {
        job.extras.beforeRun(scene);
        FrameSettings& frame = scene.frameSettings;
        fullWidth = static_cast<unsigned>(std::max(frame.width, 1));
        fullHeight = static_cast<unsigned>(std::max(frame.height, 1));
        frame.width = static_cast<int>(draftSide(fullWidth));
        frame.height = static_cast<int>(draftSide(fullHeight));
    };
    draft.extras.replacePicture = [&](const Picture& frame, std::vector<uint8_t>& pixels, Picture& written) {
        written = scalePicture(frame, fullWidth, fullHeight, pixels);
    };

    if (status) status->setPhase("draft");
    auto start = std::chrono::steady_clock::now();
    const int drafted = runJob(draft, frame, progressLine);
    if (drafted == kAnimationNotDrafted) {
        files.clear();
    } else {
        times.draftSeconds = secondsSince(start);
        // The script's error stands for the full run too: the last good
        // picture stays until the next save.
        if (drafted != 0 || interrupted) return times;
    }

    if (status) status->setPhase("picture");
    start = std::chrono::steady_clock::now();
    const int rendered = runJob(job, frame, progressLine);
    times.pictureSeconds = secondsSince(start);
    times.ok = rendered == 0 && !interrupted;
    return times;
}

}  // namespace

PageMessages::PageMessages(LiveStatus& status, std::ostream& out, std::ostream& err)
    : outCopy_(status, out), errCopy_(status, err), out_(&outCopy_), err_(&errCopy_), sink_(out_, err_) {}

PageMessages::LineCopy::int_type PageMessages::LineCopy::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char character = traits_type::to_char_type(c);
    return xsputn(&character, 1) == 1 ? c : traits_type::eof();
}

std::streamsize PageMessages::LineCopy::xsputn(const char* text, std::streamsize count) {
    target_.write(text, count);
    for (std::streamsize i = 0; i < count; ++i) {
        if (text[i] != '\n' && text[i] != '\r') {
            line_ += text[i];
            continue;
        }
        if (!line_.empty()) status_.addMessage(line_);
        line_.clear();
    }
    return count;
}

int PageMessages::LineCopy::sync() {
    target_.flush();
    return 0;
}

unsigned draftSide(unsigned side) {
    return std::max(1u, side / 4);
}

Picture scalePicture(const Picture& from, unsigned width, unsigned height, std::vector<uint8_t>& pixels) {
    const unsigned stride = (width * 3 + 3) / 4 * 4;
    pixels.assign(static_cast<size_t>(stride) * height, 0);
    if (from.width == 0 || from.height == 0) return Picture{pixels.data(), width, height, stride};
    for (unsigned y = 0; y < height; ++y) {
        const uint8_t* source = from.pixels + static_cast<size_t>(y * uint64_t{from.height} / height) * from.rowStride;
        uint8_t* target = pixels.data() + static_cast<size_t>(y) * stride;
        for (unsigned x = 0; x < width; ++x)
            std::memcpy(target + 3 * x, source + 3 * (x * uint64_t{from.width} / width), 3);
    }
    return Picture{pixels.data(), width, height, stride};
}

FileWatch::FileWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FileWatch::~FileWatch() {
    if (fd_ >= 0) close(fd_);
}

bool FileWatch::follow(const std::vector<std::string>& paths) {
    followed_.clear();
    for (const std::string& path : paths) {
        const size_t slash = path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        auto found = folders_.find(folder);
        if (found == folders_.end()) {
            // A write ends in a close; an editor's save by rename moves a new
            // file over the name.
            const int watch = inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
            if (watch < 0) return false;
            found = folders_.emplace(folder, watch).first;
        }
        followed_.emplace(found->second, name);
    }
    return true;
}

bool FileWatch::readEvents() {
    bool touched = false;
    alignas(inotify_event) char buffer[8192];
    ssize_t got;
    while ((got = read(fd_, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && followed_.count({event->wd, std::string(event->name)}) > 0) touched = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return touched;
}

bool FileWatch::waitForSave(int wakeFd) {
    bool saved = false;
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int ready = poll(fds, 2, saved ? kQuietMilliseconds : -1);
        if (ready < 0 && errno != EINTR) return saved;
        if (fds[1].revents != 0) return false;
        if (ready == 0) return true;  // quiet after a save
        if (fds[0].revents != 0 && readEvents()) saved = true;
    }
}

int watchJob(const RunOptions& options) {
    if (options.saveTo && isStandardOutputName(*options.saveTo)) {
        printError(messages::kWatchToStandardOutput);
        return 1;
    }
    FileWatch watch;
    if (!watch.ready() || pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        printError(messages::kCantWatch, "", std::strerror(errno));
        return 1;
    }
    // Other ending signals still remove the hidden files of a write; Ctrl-C
    // ends the watch, after the render in hand has stopped.
    removeTemporariesOnSignals();
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);

    // One seed for every round, so a draft matches its picture and an edit
    // changes only what it changes.
    RunOptions watched = options;
    if (!watched.seed) watched.seed = std::random_device{}();

    std::unique_ptr<LiveStatus> status;
    std::unique_ptr<LiveServer> server;
    std::unique_ptr<PageMessages> pageMessages;
    if (options.servePort != 0) {
        // The page's threads never take Ctrl-C: it comes to the thread that
        // runs the rounds (or a render worker, while the scene lives).
        sigset_t interrupt, before;
        sigemptyset(&interrupt);
        sigaddset(&interrupt, SIGINT);
        pthread_sigmask(SIG_BLOCK, &interrupt, &before);
        status = std::make_unique<LiveStatus>();
        std::string error;
        server = startLiveServer(options.servePort, *status, error);
        if (!server) {
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            printError(messages::kCantServe, error.c_str());
            return 1;
        }
        std::printf(messages::kServing, static_cast<unsigned>(options.servePort));
        pageMessages = std::make_unique<PageMessages>(*status, std::cout, std::cerr);
        watched.extras.sink = &pageMessages->sink();
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    // The rounds' own lines join the page's messages too.
    Diagnostics& sink = pageMessages ? pageMessages->sink() : Diagnostics::standard();
    // Followed from the start: a save during the first round gives a second.
    const std::string main = samplePicked(options) ? samplesPath : options.scriptFile.value_or("");
    if (!watch.follow({main})) {
        printError(sink, messages::kCantWatch, "", std::strerror(errno));
        return 1;
    }
    // Every round draws into one frame buffer, and shows its progress on one line.
    FrameBuffer frame;
    ProgressLine progressLine;
    for (unsigned round = 1; !interrupted; ++round) {
        if (status) status->beginRound(round, roundScriptText(options));
        std::vector<std::string> files;
        const RoundTimes times = runRound(watched, frame, progressLine, status.get(), files);
        if (interrupted) break;
        if (times.ok)
            printMessage(sink, messages::kRoundDone, round, durationText(times.draftSeconds).c_str(),
                         durationText(times.pictureSeconds).c_str());
        else
            printMessage(sink, "%s", messages::kRoundFailed);
        if (status) status->endRound(times.ok, times.draftSeconds, times.pictureSeconds);

        // The script (or the samples file) is followed even when it could
        // not be read: it may appear.
        if (std::find(files.begin(), files.end(), main) == files.end()) files.insert(files.begin(), main);
        if (!watch.follow(files)) {
            printError(sink, messages::kCantWatch, "", std::strerror(errno));
            return 1;
        }
        printMessage(sink, messages::kWatching, main.c_str());
        sink.out().flush();
        if (!watch.waitForSave(wakePipe[0])) break;
    }
    server.reset();
    std::printf("\n");
    return 0;
}
