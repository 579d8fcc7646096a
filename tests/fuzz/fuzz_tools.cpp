// Helpers of the fuzzing runs, built beside the targets:
//   vorn_fuzz_tools dictionary            the libFuzzer dictionary of the
//                                         language's keywords and operators
//   vorn_fuzz_tools samples FILE FOLDER   each sample of the samples library
//                                         FILE as a seed script in FOLDER
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "io/samples.h"
#include "io/text_buffer.h"
#include "lang/token_tables.h"

namespace {

// Keywords display as "word" and operators as 'op'; other token names
// (EOF, integer, an identifier) are not texts of the language.
int printDictionary() {
    int entry = 0;
    for (const char* name : tokentables::kDisplayNames) {
        const size_t length = std::strlen(name);
        if (length < 3 || (name[0] != '"' && name[0] != '\'') || name[length - 1] != name[0]) continue;
        std::string text(name + 1, length - 2);
        std::string escaped;
        for (char c : text) {
            if (c == '"' || c == '\\') escaped += '\\';
            escaped += c;
        }
        std::printf("token%d=\"%s\"\n", entry++, escaped.c_str());
    }
    // Texts the scanner knows that are no tokens: comments, macros, strings.
    const char* const extra[] = {"//", "/*", "*/", "#", ":=", "\"", "0x", "1e-3", "\n"};
    for (const char* text : extra) {
        std::string escaped;
        for (const char* c = text; *c; ++c) {
            if (*c == '"' || *c == '\\') escaped += '\\';
            if (*c == '\n') escaped += "\\x0A";
            else escaped += *c;
        }
        std::printf("extra%d=\"%s\"\n", entry++, escaped.c_str());
    }
    return 0;
}

int writeSamples(const char* file, const std::string& folder) {
    samplesPath = file;
    if (!loadSamples()) {
        std::fprintf(stderr, "can't read %s\n", file);
        return 1;
    }
    int written = 0;
    TextBuffer text(128);
    for (unsigned number = 0;; ++number) {
        const int index = sampleIndex(number);
        if (index < 0) break;
        if (!loadSampleText(index, text)) continue;
        std::ofstream out(folder + "/sample-" + std::to_string(number) + ".ifs", std::ios::binary);
        out.write(text.c_str(), static_cast<std::streamsize>(text.length()));
        ++written;
    }
    std::printf("%d samples written to %s\n", written, folder.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "dictionary") == 0) return printDictionary();
    if (argc == 4 && std::strcmp(argv[1], "samples") == 0) return writeSamples(argv[2], argv[3]);
    std::fprintf(stderr, "usage: vorn_fuzz_tools dictionary | samples FILE FOLDER\n");
    return 2;
}
