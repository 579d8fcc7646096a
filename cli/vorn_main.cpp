#include "cli/vorn_main.h"

#include <pthread.h>

#include <cstddef>
#include <new>
#include <string>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/run_driver.h"
#include "cli/watch.h"
#include "io/frame_buffer.h"
#include "io/output_file.h"
#include "io/png_stitch.h"
#include "io/progress_line.h"

namespace {

int runMain(int argc, char** argv) {
    // "--stitch OUTPUT BAND...": a command of its own, before any option.
    if (argc >= 2 && argv[1] && std::string(argv[1]) == "--stitch") return stitchCommand(argc - 2, argv + 2);
    RunOptions& options = runOptions();
    if (argc > 0 && argv[0]) options.programPath = argv[0];
    findSamplesFile();

    int status = processArguments(argc, argv, options);
    if (status != kArgumentsRead) return status;
    if (options.scriptFile || samplePicked(options)) {
        if (options.watch) return watchJob(options);
        FrameBuffer frame;
        ProgressLine progressLine;
        return runJob(options, frame, progressLine);
    }
    for (const char* line : messages::kUsage) std::printf("%s\n", line);
    return 0;
}

// The job runs on a thread of its own with this stack, whatever the stack
// limit of the shell (ulimit -s) gives the main thread; the render threads
// get kRenderStackBytes. Every recursion a script or a scene can deepen is
// bounded well within them (the parser's nesting limit, for one).
const size_t kJobStackBytes = size_t{64} << 20;
const size_t kRenderStackBytes = size_t{8} << 20;

struct Job {
    int argc;
    char** argv;
    int status;
};

int runGuarded(int argc, char** argv) {
    // Memory that runs out anywhere ends the run here: the files it was
    // writing are removed, an older output stays as it was.
    try {
        return runMain(argc, argv);
    } catch (const std::bad_alloc&) {
        removeTemporaries();
        printError(messages::kOutOfMemory);
        return 1;
    }
}

void* runJobThread(void* argument) {
    Job& job = *static_cast<Job*>(argument);
    job.status = runGuarded(job.argc, job.argv);
    return nullptr;
}

}  // namespace

int vornMain(int argc, char** argv) {
    // Threads started later (the render threads) get a known stack too.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        printError(messages::kOutOfMemory);
        return 1;
    }
    if (pthread_attr_setstacksize(&attributes, kRenderStackBytes) == 0)
        pthread_setattr_default_np(&attributes);
    Job job{argc, argv, 1};
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, kJobStackBytes) == 0 &&
                         pthread_create(&thread, &attributes, runJobThread, &job) == 0;
    pthread_attr_destroy(&attributes);
    // Without the address space for that stack (ulimit -v) no run could go far.
    if (!started) {
        printError(messages::kOutOfMemory);
        return 1;
    }
    pthread_join(thread, nullptr);
    return job.status;
}
