#include "cli/vorn_main.h"

#include <new>
#include <string>

#include "cli/messages.h"
#include "cli/options.h"
#include "cli/run_driver.h"
#include "cli/watch.h"
#include "io/output_file.h"
#include "io/png_stitch.h"
#include "io/workspace.h"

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
        // The run's one Workspace.
        static Workspace ws;
        return options.watch ? watchJob(options, ws) : runJob(options, ws);
    }
    for (const char* line : messages::kUsage) std::printf("%s\n", line);
    return 0;
}

}  // namespace

int vornMain(int argc, char** argv) {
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
