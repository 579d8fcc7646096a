#include "cli/options.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cli/messages.h"
#include "io/output_file.h"
#include "io/exr_file.h"
#include "io/output_record.h"
#include "io/pass_files.h"
#include "io/samples.h"
#include "io/text_buffer.h"

namespace {

// The option table: short form first, then long form, pair by pair. The
// position decides the action and the search order.
const char* const kOptionTable[] = {
    "-V", "--version",      //
    "-h", "--help",         //
    "-d", "--debug",        //
    "-q", "--quiet",        //
    "-v", "--verbose",      //
    "-l", "--list-samples", //
    "-c", "--check",        //
    nullptr, "--count-frames",  // long form only
    nullptr, "--watch",     //
    nullptr, "--serve",     // its port only within the argument: --serve=8321
    nullptr, "--resume",        //
    nullptr, "--alpha",         //
    "-o", "--output-file",  //
    "-a", "--append-file",  //
    "-t", "--save-to",      //
    "-m", "--memory",       //
    "-r", "--resolution",   //
    "-s", "--sample",       //
    "-j", "--threads",      //
    nullptr, "--seed",      // long forms only
    nullptr, "--frames",    //
    nullptr, "--normals",   //
    nullptr, "--normal-reach",  // not in the help: tests and benchmarks only
    "-p", "--print-sample", //
    nullptr, "--region",    //
    nullptr, "--bits",      //
    nullptr, "--info",      //
    nullptr, "--passes",    //
};

enum OptionPair {
    kVersion, kHelp, kDebug, kQuiet, kVerbose, kListSamples, kCheck, kCountFrames,
    kWatch, kServe, kResume, kAlpha, kOutputFile, kAppendFile, kSaveTo, kMemory, kResolution, kSample, kThreads,
    kSeed, kFrames, kNormals, kNormalReach, kPrintSample, kRegion, kBits, kInfo, kPasses,
    kPairCount
};
static_assert(sizeof kOptionTable / sizeof kOptionTable[0] == 2 * kPairCount,
              "every option pair has a short and a long form");

// Pairs from here on take a value.
const int kFirstValuePair = kOutputFile;

const char* const kSamplesFileName = "vorn.samples";
// Where the samples file is installed, from the program's own folder.
const char* const kInstalledSamplesFolder = "../share/vorn/";

void printLine(const char* text) {
    std::printf("%s\n", text);
}

void printErrorLine(const char* text) {
    printError("%s\n", text);
}

// The pair whose short or long form is the first prefix of the argument, and
// the length of that form; kNoOption when none is.
constexpr int kNoOption = -1;
int findOption(const char* argument, size_t& matchedLength) {
    for (int i = 0; i < 2 * kPairCount; ++i) {
        if (kOptionTable[i] == nullptr) continue;  // a pair without a short form
        size_t length = std::strlen(kOptionTable[i]);
        if (std::strncmp(argument, kOptionTable[i], length) == 0) {
            matchedLength = length;
            return i / 2;
        }
    }
    return kNoOption;
}

// Reads "--passes": pass names separated by commas. False after the error
// message for an empty list or a name that is no pass.
bool parsePasses(const std::string& text, unsigned& passes) {
    passes = 0;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string name = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        unsigned pass = 0;
        while (pass < kPassCount && name != kPassNames[pass]) ++pass;
        if (pass == kPassCount) {
            printError(messages::kUnknownPass, name.c_str());
            return false;
        }
        passes |= 1u << pass;
        if (comma == std::string::npos) return true;
        start = comma + 1;
    }
}

bool startsWithDigit(const std::string& text) {
    return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
}

// Reads the leading decimal digits at text[pos] on, moving pos past them. A
// number too large for 32 bits stays at the largest one.
uint32_t readUnsigned(const std::string& text, size_t& pos) {
    uint64_t value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        value = value * 10 + static_cast<unsigned>(text[pos] - '0');
        if (value > UINT32_MAX) value = UINT32_MAX;
        ++pos;
    }
    return static_cast<uint32_t>(value);
}

// The directory holding the running program, with a final '/'; empty when
// the system does not tell.
std::string programDirectory() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    path[length] = '\0';
    return path;  // trySamplesDirectory cuts the program's name off
}

// The whole text is one decimal number within 32 bits.
bool readWholeUnsigned(const std::string& text, uint32_t& value) {
    if (!startsWithDigit(text) || text.size() > 10) return false;
    uint64_t number = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number > UINT32_MAX) return false;
    value = static_cast<uint32_t>(number);
    return true;
}

// "-p": the sample's script text as "-s" would run it, on standard output.
// The result is the exit status.
int printSample(const std::string& value) {
    uint32_t number = 0;
    if (!readWholeUnsigned(value, number)) {
        printErrorLine(messages::kWrongSample);
        return 1;
    }
    // Before any job: the warnings go to the standard streams.
    if (!loadSamples(Diagnostics::standard())) {
        printError(messages::kSamplesFileMissing);
        return 1;
    }
    const int index = sampleIndex(number);
    TextBuffer text(4096);
    if (index == kNoSampleIndex || !loadSampleText(index, text)) {
        printError(messages::kCantLoadSample);
        return 1;
    }
    std::fwrite(text.c_str(), 1, text.length(), stdout);
    return 0;
}

// The samples file beside the program at path (its folder's part), or in
// the share folder beside its bin folder, where an installed program keeps
// its data: /usr/local/bin/vorn reads /usr/local/share/vorn/vorn.samples.
bool tryProgramFolder(std::string path) {
    if (trySamplesDirectory(path)) return true;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return false;
    path.erase(slash + 1);
    return trySamplesDirectory(path + kInstalledSamplesFolder);
}

}  // namespace

bool parseRegion(const std::string& text, PictureRegion& region) {
    uint32_t values[4];
    size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t comma = i < 3 ? text.find(',', start) : text.size();
        if (comma == std::string::npos || !readWholeUnsigned(text.substr(start, comma - start), values[i]))
            return false;
        start = comma + 1;
    }
    region = PictureRegion{values[0], values[1], values[2], values[3]};
    return true;
}

bool parseFrameRange(const std::string& text, uint32_t& first, uint32_t& last) {
    size_t dash = text.find('-');
    if (dash == std::string::npos) {
        if (!readWholeUnsigned(text, first)) return false;
        last = first;
        return true;
    }
    if (!readWholeUnsigned(text.substr(0, dash), first)) return false;
    std::string end = text.substr(dash + 1);
    if (end.empty()) {
        last = UINT32_MAX;
        return true;
    }
    return readWholeUnsigned(end, last) && first <= last;
}

RunOptions& runOptions() {
    static RunOptions options;
    return options;
}

void printHelp() {
    for (const char* line : messages::kHelp) printLine(line);
}

bool trySamplesDirectory(const std::string& text) {
    if (text.empty()) return false;
    std::string directory = text;
    size_t slash = directory.rfind('/');
    if (slash != std::string::npos && slash > 0) directory.erase(slash + 1);
    samplesPath = directory + kSamplesFileName;
    return access(samplesPath.c_str(), R_OK) == 0;
}

void findSamplesFile() {
    const char* home = std::getenv("HOME");
    if (home && *home && trySamplesDirectory(std::string(home) + "/.vorn/")) return;
    if (trySamplesDirectory("/etc/")) return;
    const std::optional<std::string>& program = runOptions().programPath;
    if (!program) return;
    // A program path without a directory part (found through PATH) says
    // nothing about where the program lives; ask the system instead.
    size_t slash = program->rfind('/');
    const std::string folder = slash != std::string::npos && slash > 0 ? *program : programDirectory();
    if (tryProgramFolder(folder)) return;
    // Started through a symbolic link (ln -s /usr/local/bin/vorn ~/bin/vl),
    // the program's data lies beside the program itself.
    const std::string real = programDirectory();
    if (real.empty() || real == folder) return;
    // Found nowhere: the message names the candidate beside the program as
    // it was started.
    const std::string candidate = samplesPath;
    if (!tryProgramFolder(real)) samplesPath = candidate;
}

int processArguments(int argc, char** argv, RunOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i] ? argv[i] : "";
        if (argument[0] != '-') {
            if (options.scriptFile) {
                printErrorLine(messages::kTooManyFiles);
                return 1;
            }
            options.scriptFile = argument;
            continue;
        }

        size_t matched = 0;
        int option = findOption(argument, matched);
        if (option == kNoOption) {
            // Ignored as before, but said: a mistyped option would otherwise
            // leave a run believed to have taken it.
            printError(messages::kUnknownOption, argument);
            continue;
        }

        // The value is the rest of the argument (after one '='), or else the
        // whole next argument, for the options that take one.
        std::string value = argument + matched;
        if (!value.empty() && value[0] == '=') value.erase(0, 1);
        bool hasValue = !value.empty();
        if (option >= kFirstValuePair && !hasValue && i + 1 < argc) {
            value = argv[++i] ? argv[i] : "";
            hasValue = true;
        }

        size_t pos = 0;
        switch (option) {
        case kVersion:
            printLine(messages::kVersion);
            return 0;
        case kHelp:
            printHelp();
            return 0;
        case kDebug:
            options.debug = true;
            break;
        case kQuiet:
            options.quiet = true;
            break;
        case kVerbose:
            options.verbose = true;
            break;
        case kListSamples:
            if (!loadSamples(Diagnostics::standard())) {
                printErrorLine(messages::kCantLoadSamplesFile);
                return 1;
            }
            printLine(messages::kSamplesList);
            printSampleList();
            return 0;
        case kCheck:
            options.check = true;
            break;
        case kCountFrames:
            options.countFrames = true;
            break;
        case kWatch:
            options.watch = true;
            break;
        case kServe:
            // The port, when given, is in the argument itself: a lone
            // --serve takes nothing from the next argument.
            if (value.empty()) {
                options.servePort = kDefaultServePort;
            } else {
                uint32_t port = 0;
                if (!readWholeUnsigned(value, port) || port == 0 || port > 65535) {
                    printErrorLine(messages::kWrongServe);
                    return 1;
                }
                options.servePort = static_cast<uint16_t>(port);
            }
            break;
        case kPrintSample:
            return printSample(value);
        case kResume:
            options.resume = true;
            break;
        case kAlpha:
            options.alpha = true;
            break;
        case kInfo: {
            // Prints the record of how the file was made, and ends.
            OutputRecord record;
            errno = 0;
            if (!readOutputRecord(value, record)) {
                // An EXR file read by a program built without OpenEXR: what to install.
                const std::string reason = errno == ENOSYS ? exrSupport() : std::strerror(errno != 0 ? errno : EIO);
                printError(messages::kCantReadFile, value.c_str(), reason.c_str());
                return 1;
            }
            if (record.empty()) {
                printError(messages::kNoRecord, value.c_str());
                return 1;
            }
            for (const auto& entry : record) std::printf("%s: %s\n", entry.first.c_str(), entry.second.c_str());
            return 0;
        }
        case kPasses: {
            unsigned passes = 0;
            if (!parsePasses(value, passes)) return 1;
            options.passes = passes;
            break;
        }
        case kBits:
            if (value == "8" || value == "16") {
                options.bits = value == "8" ? 8 : 16;
            } else {
                printErrorLine(messages::kWrongBits);
                return 1;
            }
            break;
        case kOutputFile:
        case kAppendFile:
            options.outputMode = option == kOutputFile ? 6 : 7;
            if (hasValue) options.outputFile = value;
            else options.outputFile.reset();
            break;
        case kSaveTo:
            if (hasValue) options.saveTo = value;
            else options.saveTo.reset();
            break;
        case kMemory:
            if (startsWithDigit(value)) options.memoryMb = readUnsigned(value, pos);
            if (options.memoryMb == 0) {
                printErrorLine(messages::kWrongMemory);
                return 1;
            }
            break;
        case kResolution:
            // width, any one character, height: 800x600, 800,600 and 800*600 agree
            if (startsWithDigit(value)) {
                options.width = readUnsigned(value, pos);
                if (pos < value.size()) {
                    ++pos;
                    if (startsWithDigit(value.substr(pos))) options.height = readUnsigned(value, pos);
                }
            }
            if (options.width == 0 || options.height == 0) {
                printErrorLine(messages::kWrongResolution);
                return 1;
            }
            break;
        case kSample:
            if (!startsWithDigit(value)) {
                printErrorLine(messages::kWrongSample);
                return 1;
            }
            options.sampleNumber = static_cast<int32_t>(readUnsigned(value, pos));
            options.sampleGiven = true;
            break;
        case kThreads:
            options.threads = startsWithDigit(value) ? readUnsigned(value, pos) : 0;
            if (options.threads == 0 || options.threads > kMaxThreads || pos != value.size()) {
                printErrorLine(messages::kWrongThreads);
                return 1;
            }
            break;
        case kSeed: {
            uint32_t seed = 0;
            if (!readWholeUnsigned(value, seed)) {
                printErrorLine(messages::kWrongSeed);
                return 1;
            }
            options.seed = seed;
            break;
        }
        case kFrames:
            if (!parseFrameRange(value, options.firstFrame, options.lastFrame)) {
                printErrorLine(messages::kWrongFrames);
                return 1;
            }
            options.framesGiven = true;
            break;
        case kNormals:
            // "fast" for drafts; "full" is the default, for wrapper scripts
            // that name it.
            if (value == "fast" || value == "full") {
                options.draftNormals = value == "fast";
            } else {
                printErrorLine(messages::kWrongNormals);
                return 1;
            }
            break;
        case kNormalReach: {
            // A reach from 1 to 64 radii, to compare the normals with a finer estimate.
            char* end = nullptr;
            const double reach = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(reach >= 1.0 && reach <= 64.0)) {
                printErrorLine(messages::kWrongNormalReach);
                return 1;
            }
            options.normalReach = reach;
            break;
        }
        case kRegion: {
            PictureRegion region;
            if (!parseRegion(value, region)) {
                printErrorLine(messages::kWrongRegion);
                return 1;
            }
            options.region = region;
            break;
        }
        }
    }
    if (options.servePort != 0 && !options.watch) {
        printErrorLine(messages::kServeNeedsWatch);
        return 1;
    }
    if (options.watch && options.check) {
        printErrorLine(messages::kWatchWithCheck);
        return 1;
    }
    return kArgumentsRead;
}
