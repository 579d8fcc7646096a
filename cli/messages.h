// Every text the command line and the run driver print, in one place.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/diagnostics.h"
#include "io/output_file.h"
#include "io/version.h"

namespace messages {

inline const char* const kVersion = kVersionText;

inline const char* const kHelp[] = {
    VORN_VERSION_TEXT ". A non-interactive 3d IFS Fractals building program.",
    "vorn [OPTION] [FILE]",
    "Options:",
    "  -V,  --version              display the version and exit.",
    "  -h,  --help                 print this help.",
    "  -s,  --sample=NUMBER        load a sample from \"vorn.samples\" and build.",
    "  -r,  --resolution=WxH       image size in \"800x600\" form (default: 320x240).",
    "  -t,  --save-to=FILE         save image to FILE (default: the script's name, or out, with .bmp or .avi).",
    "  -m,  --memory=NUMBER_OF_Mb  set amount of physical memory to use (default: all free memory).",
    "  -l,  --list-samples         list samples.",
    "  -v,  --verbose              be verbose.",
    "  -j,  --threads=NUMBER       render with NUMBER threads (default: one per usable processor).",
    "  -c,  --check                run the script, draw and write nothing.",
    "       --count-frames         count an animation's frames first, to show each one's place.",
    "       --seed=NUMBER          seed the script's random numbers with NUMBER.",
    "       --frames=A-B           render only frames A to B of an animation (also A- and N).",
    "       --normals=fast         coarser, faster normals for drafts (default: full).",
    "  -p,  --print-sample=NUMBER  print a sample's script text, to save and edit.",
    "       --watch                render again whenever the script is saved (Ctrl-C ends).",
    "       --serve[=PORT]         with --watch: show the pictures at http://127.0.0.1:PORT/ (default: 8321).",
    "       --region=X0,Y0,X1,Y1   render only that rectangle of the picture (pixels, top left 0,0).",
    "       --resume               go on with a still picture from the tiles its last run kept.",
    "       --bits=16              16 bits a channel in PNG pictures (default: 8).",
    "       --alpha                PNG and EXR pictures with alpha: the shape on a transparent background.",
    "       --passes=LIST          depth, normal, position and/or id of each pixel's first hit: EXR layers,",
    "                              or 16-bit PNG files beside the picture.",
    "       --info=FILE            print the record of how a picture or video was made.",
};

inline const char* const kUsage[] = {
    "Nothing to build. Exiting...",
    "Usage: vorn [OPTION] [FILE]",
    "Try `vorn --help' for more options",
};

// Command-line errors (standard error).
inline const char* const kTooManyFiles = "too many ifs-files specified";
inline const char* const kWrongMemory = "wrong memory parameter";
inline const char* const kWrongResolution = "wrong resolution parameter";
inline const char* const kWrongSample = "wrong sample parameter";
inline const char* const kWrongThreads = "wrong threads parameter";
inline const char* const kWrongSeed = "wrong seed parameter";
inline const char* const kWrongFrames = "wrong frames parameter";
inline const char* const kWrongNormals = "wrong normals parameter";
inline const char* const kWrongBits = "wrong bits parameter";
inline const char* const kWrongNormalReach = "wrong normal reach parameter";
inline const char* const kWrongRegion = "wrong region parameter";
inline const char* const kCantLoadSamplesFile = "can't load samples file";
inline const char* const kWrongServe = "wrong serve parameter";
inline const char* const kServeNeedsWatch = "error: --serve shows the rounds of --watch: add --watch";
inline const char* const kWatchWithCheck = "error: --watch renders: it can't be used with --check";
// An argument that starts like an option but is none (stderr); the run goes on.
inline const char* const kUnknownOption = "warning: unknown option '%s' is ignored\n";

// The sample list heading (standard output).
inline const char* const kSamplesList = "Samples list:";

// The run driver. Formats take the values in the order named.
inline const char* const kCantOpenFile = "can't open file '%s'\n";                 // stderr
inline const char* const kScriptIsFolder = "can't open file '%s': is a directory\n";  // stderr
inline const char* const kScriptTooLarge = "error: script too large\n";             // stderr
// An allocation failed anywhere in the run.
inline const char* const kOutOfMemory = "error: out of memory\n";                   // stderr
inline const char* const kBuilding = "building: '%s'...\n";
inline const char* const kSamplesFileMissing = "error: can't find 'vorn.samples' file\n";  // stderr
inline const char* const kCantLoadSample = "error: can't load sample\n";            // stderr
inline const char* const kPictureTooLarge = "error: picture too large\n";           // stderr
inline const char* const kBuildingSample = "building the sample: %s\n";
inline const char* const kMemoryUsed = "%uMb of memory will be used\n";
inline const char* const kLittlePhysicalMemory = "warning: you have only %lluMb of physical memory\n";
inline const char* const kAvailableMemory = "available memory: %lluMb\n";
// With "-v": the seed of the run's random numbers, so "--seed" can repeat it.
inline const char* const kSeedUsed = "random seed: %u\n";
// With "-v": how many threads render.
inline const char* const kThreadsUsed = "render threads: %u\n";
inline const char* const kSavingAnimation = "saving animation \"%s\": %dx%d\n";
// The output name and the system's reason (stderr).
// "--info": a file that cannot be read, or holds no record (stderr).
inline const char* const kCantReadFile = "error: can't read file '%s': %s\n";
inline const char* const kNoRecord = "error: '%s' holds no record of how it was made\n";
// "--bits=16" for an output that is no PNG: the option and the output's
// name (stderr).
inline const char* const kNeedsPng = "error: %s needs PNG pictures: '%s' is not one\n";
// "--alpha" or "--passes" for an output that is no PNG or EXR picture: the
// option and the output's name (stderr).
inline const char* const kNeedsPngOrExr = "error: %s needs PNG or EXR pictures: '%s' is not one\n";
// "--passes" for a picture on standard output (stderr).
inline const char* const kPassesNeedFiles =
    "error: --passes writes files beside the picture: not with standard output\n";
// "--bits=16" for an EXR picture, which holds half floats (stderr).
inline const char* const kExrBits = "error: --bits=16 is for PNG pictures: an EXR picture holds half floats\n";
// "--passes" with a name that is no pass (stderr).
inline const char* const kUnknownPass =
    "error: unknown pass '%s' in --passes: use depth, normal, position or id, separated by commas\n";
// An EXR name in a build without OpenEXR: the name and what to install (stderr).
inline const char* const kCantWriteExr = "error: can't write EXR picture '%s': %s\n";
// A video name whose encoder cannot run, or whose file cannot be begun:
// the name and what is missing (stderr).
inline const char* const kCantWriteVideo = "error: can't write video '%s': %s\n";
inline const char* const kCantInitializeAvi = "error: can't initialize avi file '%s': %s\n";
// A script whose save_frame was never reached, when its one picture cannot
// be stored as the animation's frame (stderr).
inline const char* const kCantSaveFrame = "error: can't save frame\n";
// A "-t" name with a '%' that is not one frame number such as %04d (stderr).
inline const char* const kWrongFramePattern =
    "error: wrong frame number in output name '%s': use one %%d, %%4d or %%04d\n";
// An animation named as one picture (stderr): the name, then the names to
// write instead for an AVI file and for numbered pictures.
inline std::string animationAsPicture(const std::string& name, const std::string& avi,
                                      const std::string& numbered) {
    return "error: an animation can't be saved as one picture '" + name + "': write '" + avi +
           "', or '" + numbered + "' for numbered pictures\n";
}
// Numbered files named as AVI (stderr): the name, the numbered PNG and BMP
// names, and the name of one AVI file.
inline std::string numberedAvi(const std::string& name, const std::string& png, const std::string& bmp,
                               const std::string& avi) {
    return "error: numbered files can't be AVI '" + name + "': write '" + png + "' or '" + bmp +
           "' for numbered pictures, or '" + avi + "' for one AVI file\n";
}
// A name without the extension of the format written under it (stderr): the
// name, the extensions that name a format, and what is written.
inline std::string writtenAs(const std::string& name, const std::string& extensions,
                             const std::string& written) {
    return "warning: '" + name + "' does not end in " + extensions + ": " + written + "\n";
}
inline const char* const kPngOrBmp = ".png or .bmp";
inline const char* const kAvi = ".avi";
inline const char* const kWrittenAsBmp = "the picture is written as BMP";
inline const char* const kWrittenAsBmpFrames = "the frames are written as BMP pictures";
inline const char* const kWrittenAsAvi = "the animation is written as AVI";
// "--frames" names no frame that the script saves (stderr).
inline const char* const kNoFrameInRange = "error: no frame of the animation is in the range\n";
// The watch mode (standard output, but the errors).
inline const char* const kWatching = "watching '%s' for saves (Ctrl-C ends)\n";
inline const char* const kRoundDone = "round %u: draft %s, picture %s\n";
inline const char* const kRoundFailed = "the last good picture stays; the next save tries again\n";
inline const char* const kServing = "the page is at http://127.0.0.1:%u/\n";
inline const char* const kCantWatch = "error: can't watch for saves%s: %s\n";   // stderr
inline const char* const kCantServe = "error: %s\n";                               // stderr
inline const char* const kWatchToStandardOutput =
    "error: --watch writes its pictures to a file: name one with -t\n";          // stderr
// A frame prepared with no light and a black ambient light (stderr).
inline const char* const kNoLight = "warning: the scene has no light and no ambient light: the picture will be black\n";
inline const char* const kFailed = "failed: %s\n";                                    // stderr
inline const char* const kFinished = "finished:";
inline const char* const kSavingBitmap = "saving bitmap \"%s\": %ux%ux%u\n";
// The same line for a PNG, which is no bitmap file.
inline const char* const kSavingPicture = "saving picture \"%s\": %ux%ux%u\n";
// The output name and the system's reason (stderr).
inline const char* const kCantWriteFile = kCantWriteFileText;
// What a run reads, which its output may not be (the reason after "it is ").
inline const char* const kTheScript = "the script";
inline const char* const kTheSamplesFile = "the samples file";
// An animation for standard output or a FIFO: "standard output" or the
// quoted name (stderr).
inline const char* const kAnimationNeedsSeeking =
    "error: can't write an animation to %s: an AVI file must be able to seek\n";
// A failed animation run whose frames did not replace an earlier file: the
// output name and where the frames are (stderr).
inline const char* const kEarlierAnimationKept =
    "error: the earlier '%s' is kept; the frames of this run are in '%s'\n";
// With "-v": a hidden file that an ended run left behind, removed (stdout).
inline const char* const kLeftoverRemoved = "removed leftover temporary file '%s'\n";

// "--region" and the picture: the region and the picture's size (stderr).
inline const char* const kRegionOutside =
    "error: the region %s is not a rectangle within the %s picture: give X0,Y0,X1,Y1 with X0 < X1 <= width "
    "and Y0 < Y1 <= height\n";
// "--resume" and the tile journal (stderr, but the last two lines).
inline const char* const kResumeNeedsStill =
    "error: --resume goes on with a still picture written to a file, not %s\n";
inline const char* const kResumeNeedsEightBits =
    "error: --resume goes on with 8-bit pictures only: a --bits=16, --alpha, --passes or EXR picture renders "
    "whole\n";
inline const char* const kJournalRefused =
    "error: can't resume from '%s': it was written for %s; remove it, or run without --resume\n";
inline const char* const kJournalUnreadable =
    "error: can't resume from '%s': %s; remove it, or run without --resume\n";
inline const char* const kResuming = "resuming: %zu tiles kept in '%s'\n";
inline const char* const kNothingToResume = "resuming: no tile journal '%s', rendering every tile\n";
// A still whose file could not be written: its journal stays for "--resume" (stderr).
inline const char* const kJournalKept =
    "error: the finished tiles are kept in '%s': run again with --resume to write the picture\n";
// With "-v" after a still: the tiles rendered by this run.
inline const char* const kTilesRendered = "tiles rendered: %zu of %zu\n";

// A check run that would render (standard output).
inline const char* const kCheckedBitmap = "checked: would save bitmap \"%s\": %dx%dx24\n";
inline const char* const kCheckedAnimation = "checked: would save animation \"%s\": %dx%d, %u frames, %g fps\n";

}  // namespace messages

// Flushes standard output, so that both streams keep program order, then
// prints the format with its two texts on standard error. Every error line
// of the command line and the run goes through it.
inline void printError(const char* format, const char* argument = "", const char* reason = "") {
    std::fflush(stdout);
    std::fprintf(stderr, format, argument, reason);
}

// The format filled in, as printf would print it.
inline std::string formatted(const char* format, va_list arguments) {
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (length <= 0) return "";
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, arguments);
    text.resize(static_cast<size_t>(length));
    return text;
}

// printError through a job's sink: the sink's output flushed, then the line
// on its error stream.
inline void printError(Diagnostics& sink, const char* format, const char* argument = "", const char* reason = "") {
    const int length = std::snprintf(nullptr, 0, format, argument, reason);
    if (length < 0) return;
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(&text[0], text.size(), format, argument, reason);
    text.resize(static_cast<size_t>(length));
    sink.errorText(text);
}

// A message of the run on the sink's output, formatted as printf would.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
inline void printMessage(Diagnostics& sink, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const std::string text = formatted(format, arguments);
    va_end(arguments);
    sink.out() << text;
}
