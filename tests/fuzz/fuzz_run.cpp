#include "tests/fuzz/fuzz_run.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

#include "cli/run_driver.h"
#include "engine/digraph.h"
#include "io/frame_buffer.h"
#include "io/progress_line.h"

namespace {

// Swallows the scene report: it is run for its code paths, not read.
class NullBuffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::ostream& nullStream() {
    static NullBuffer buffer;
    static std::ostream stream(&buffer);
    return stream;
}

// Where the render target writes its picture and animation; one pair of
// files per process, written over by every input.
std::string outputPath(const char* extension) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/vorn-fuzz-" +
           std::to_string(static_cast<long>(getpid())) + extension;
}

// Removes the two files when the process ends normally.
struct OutputCleanup {
    ~OutputCleanup() {
        std::remove(outputPath(".avi").c_str());
        std::remove(outputPath(".bmp").c_str());
    }
};

// Raises a scene's stop flag once kFuzzRenderSeconds have passed, unless
// the input ends first.
class RenderDeadline {
public:
    explicit RenderDeadline(Digraph& scene)
        : watcher([this, &scene] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!ended.wait_for(lock, std::chrono::seconds(kFuzzRenderSeconds), [this] { return done; }))
                  scene.stop = true;
          }) {}
    ~RenderDeadline() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        ended.notify_one();
        watcher.join();
    }

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watcher;
};

}  // namespace

void runFuzzInput(const uint8_t* data, size_t size, FuzzRun run) {
    // The harness's own frame buffer and progress line, kept from input to
    // input as a watch's are from round to round.
    static FrameBuffer frame;
    static ProgressLine progressLine;
    static OutputCleanup cleanup;
    RunOptions options;
    // The job's name gives its outputs: the picture or the animation.
    options.scriptFile = outputPath(".ifs");
    // A script file's text, as loading it gives: it ends at a NUL byte.
    const char* text = reinterpret_cast<const char*>(data);
    options.extras.scriptText = std::string(text, strnlen(text, size));
    options.width = 8;
    options.height = 6;
    options.threads = 1;
    options.seed = 1234;
    options.check = run == FuzzRun::check;
    options.extras.memoryBudget = 512000;
    options.extras.stepBudget = kFuzzStepBudget;
    options.extras.substitutionBudget = kFuzzSubstitutionBudget;
    options.extras.sceneReport = &nullStream();
    std::unique_ptr<RenderDeadline> deadline;
    options.extras.beforeRun = [&deadline](Digraph& scene) { deadline = std::make_unique<RenderDeadline>(scene); };
    options.extras.afterRun = [&deadline](Digraph&, bool) { deadline.reset(); };
    runJob(options, frame, progressLine);
}
