#include "tests/fuzz/fuzz_run.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

#include "engine/affine.h"
#include "engine/moebius.h"
#include "io/avi_writer.h"
#include "io/bmp_writer.h"
#include "io/frame_hooks.h"
#include "io/workspace.h"
#include "lang/check_run.h"
#include "lang/run_script.h"
#include "lang/type_detection.h"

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
    // The harness's own workspace, kept from input to input as a run's is.
    static Workspace instance;
    Workspace& ws = instance;
    // A script file's text, as loading it gives: it ends at a NUL byte.
    ws.text.clear();
    ws.text.append(reinterpret_cast<const char*>(data), static_cast<long>(size));
    ws.width = 8;
    ws.height = 6;
    ws.memoryBudget = 512000;
    ws.random = RandomState{1234, 5678, 910};
    ws.animation = false;
    ws.fps = 0.0f;
    ws.frameCount = 0;
    ws.frameCallback = nullptr;
    ws.frameCallbackArg = nullptr;

    InterpreterSettings& settings = interpreterSettings();
    settings.stepBudget = kFuzzStepBudget;
    settings.substitutionBudget = kFuzzSubstitutionBudget;
    settings.sceneReport = run == FuzzRun::check ? &nullStream() : nullptr;

    const SceneType type = detectFractalType(ws);
    if (type == kDetectionFailed) return;
    std::unique_ptr<Digraph> scene;
    if (type == kMoebiusScene)
        scene = std::make_unique<Moebius>();
    else
        scene = std::make_unique<Affine>();
    ws.threads = 1;
    scene->hooks = frameHooksFor(ws);
    scene->checkOnly = run == FuzzRun::check;

    const bool writing = run == FuzzRun::render;
    static OutputCleanup cleanup;
    const bool animation = writing && ws.animation;
    if (animation && !openAnimation(ws, outputPath(".avi"))) return;
    bool ok;
    {
        RenderDeadline deadline(*scene);
        ok = runScript(*scene, ws);
    }
    if (animation) {
        closeAnimation(ws);
    } else if (writing && ok && !scene->stop && scene->errorMessage.empty()) {
        saveBitmap(ws.picture(), outputPath(".bmp"));
    }
}
