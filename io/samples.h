// The samples library: a text file of named scene scripts in nested
// submenus. Loading it fills a process-wide table of entries in file order;
// a sample's script is cut out of the file on demand, de-indented, and put
// into the text it is asked for.
#pragma once

#include <string>
#include <vector>

#include "engine/diagnostics.h"

class TextBuffer;

// The path of the samples file, formed by the command line's search.
extern std::string samplesPath;

struct SampleEntry {
    enum Kind { kSample = 0, kSubmenu = 1, kInclude = 2, kSeparator = 3 };
    int kind = kSample;
    int depth = 0;     // submenu nesting, 0 at top level
    std::string name;  // empty for a separator
};

// The loaded table, in file order.
const std::vector<SampleEntry>& sampleEntries();

// (Re)reads the file at samplesPath into the table; false when it cannot be
// opened (the table is then empty and not loaded). What is wrong in the file
// but can be passed over is a warning through sink.
bool loadSamples(Diagnostics& sink = Diagnostics::standard());
// Prints the table to standard output, one line per entry.
void printSampleList();
// The lookups below load the table first when it is not loaded, with their
// warnings on the standard streams.
//
// Position of the sample entry with that number (samples counted from 0 in
// file order), or kNoSampleIndex when there are fewer samples.
constexpr int kNoSampleIndex = -1;
int sampleIndex(unsigned number);
// The entry's name; nullptr when the position is outside the table.
const char* sampleName(int index);
// Replaces text (the job's script) with the sample's de-indented
// text; false when the entry is not a sample, its submenu path is broken, or
// the file cannot be read up to it.
bool loadSampleText(int index, TextBuffer& text);
