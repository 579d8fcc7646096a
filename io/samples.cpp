#include "io/samples.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

#include "io/text_buffer.h"

std::string samplesPath;

namespace {

const char* const kUnmatchedSubmenuWarning =
    "warning: ignoring unmatched [/submenu] entry in samples file";

const size_t kTableGrowth = 64;
const size_t kTextGrowth = 128;
// Sample text is de-indented by at most this many tabs.
const size_t kMaxIndent = 80;

std::vector<SampleEntry> table;
bool loaded = false;

enum class LineEnd { kNewline, kEndOfFile };

// Reads one line of any length; the newline is consumed and not stored.
LineEnd readLine(std::FILE* file, std::string& line) {
    line.clear();
    for (;;) {
        int c = std::getc(file);
        if (c == EOF) return LineEnd::kEndOfFile;
        if (c == '\n') return LineEnd::kNewline;
        line.push_back(char(c));
    }
}

void skipWhitespace(std::FILE* file) {
    int c;
    while ((c = std::getc(file)) != EOF && std::isspace(c)) {
    }
    if (c != EOF) std::ungetc(c, file);
}

enum class LineKind { kText = -1, kSample, kSubmenu, kInclude, kSeparator, kRem, kCloseSample, kCloseSubmenu };

struct Line {
    LineKind kind = LineKind::kText;
    std::string name;
};

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

// Tags: [sample="NAME"], [submenu="NAME"], [include="NAME"], [separator],
// [rem], [/sample], [/submenu] and sample[NAME]. Leading blanks do not count
// and whatever follows a tag on its line is ignored. The quoted name ends at
// the first "], so it may hold ] or a lone quote.
Line classify(const std::string& text) {
    std::string_view s(text);
    s.remove_prefix(std::min(s.size(), s.find_first_not_of(" \t")));
    Line line;

    if (startsWith(s, "[")) {
        bool closing = startsWith(s, "[/");
        s.remove_prefix(closing ? 2 : 1);
        static const std::string_view keywords[] = {"sample", "submenu", "include", "separator", "rem"};
        static const LineKind kinds[] = {LineKind::kSample, LineKind::kSubmenu, LineKind::kInclude,
                                         LineKind::kSeparator, LineKind::kRem};
        for (size_t k = 0; k < 5; ++k) {
            if (!startsWith(s, keywords[k])) continue;
            s.remove_prefix(keywords[k].size());
            LineKind kind = kinds[k];
            if (closing) {
                if (!startsWith(s, "]")) return line;
                if (kind == LineKind::kSample) line.kind = LineKind::kCloseSample;
                if (kind == LineKind::kSubmenu) line.kind = LineKind::kCloseSubmenu;
            } else if (kind == LineKind::kSeparator || kind == LineKind::kRem) {
                if (startsWith(s, "]")) line.kind = kind;
            } else if (startsWith(s, "=\"")) {
                s.remove_prefix(2);
                size_t end = s.find("\"]");
                if (end != std::string_view::npos) {
                    line.kind = kind;
                    line.name = std::string(s.substr(0, end));
                }
            }
            return line;
        }
        return line;
    }

    if (startsWith(s, "sample[")) {
        s.remove_prefix(7);
        size_t end = s.find(']');
        if (end != std::string_view::npos) {
            line.name = std::string(s.substr(0, end));
            line.kind = startsWith(line.name, "-") ? LineKind::kInclude : LineKind::kSample;
        }
    }
    return line;
}

bool ensureLoaded() {
    return loaded || loadSamples();
}

// The names from the top level down to the sample at index: the enclosing
// submenus, outermost first, then the sample itself. Empty when the entries
// before it do not step down one level at a time to the top.
std::vector<std::string> samplePath(int index) {
    const SampleEntry& entry = table[size_t(index)];
    std::vector<std::string> path(size_t(entry.depth) + 1);
    path.back() = entry.name;
    int depth = entry.depth;
    for (int i = index - 1; i >= 0 && depth > 0; --i) {
        const SampleEntry& before = table[size_t(i)];
        if (before.depth >= depth) continue;
        if (before.depth != depth - 1) return {};
        depth = before.depth;
        path[size_t(depth)] = before.name;
    }
    if (depth != 0) return {};
    return path;
}

// The sample's text: the text lines after its tag up to the next tag other
// than [rem]. Leading tabs are removed by the smallest count seen so far
// (starting from kMaxIndent); a blank line or a line of tabs only stays empty.
void collectText(std::FILE* file, TextBuffer& text) {
    size_t indent = kMaxIndent;
    std::string line;
    for (;;) {
        LineEnd end = readLine(file, line);
        if (end == LineEnd::kEndOfFile && line.empty()) return;
        LineKind kind = classify(line).kind;
        if (kind != LineKind::kText && kind != LineKind::kRem) return;
        if (kind == LineKind::kText) {
            size_t tabs = line.find_first_not_of('\t');
            if (tabs == std::string::npos) tabs = line.size();
            size_t drop;
            if (tabs < line.size() && tabs < indent) drop = indent = tabs;
            else if (tabs < indent) drop = line.size();
            else drop = indent;
            text.appendBytes(line.data() + drop, line.size() - drop);
            text.append("\n");
        }
        if (end != LineEnd::kNewline) return;
    }
}

}  // namespace

const std::vector<SampleEntry>& sampleEntries() {
    return table;
}

bool loadSamples(Diagnostics& sink) {
    table.clear();
    loaded = false;
    if (samplesPath.empty()) return false;
    std::FILE* file = std::fopen(samplesPath.c_str(), "rb");
    if (!file) return false;

    int depth = 0;
    std::string text;
    for (;;) {
        skipWhitespace(file);
        LineEnd end = readLine(file, text);
        if (end == LineEnd::kEndOfFile && text.empty()) break;
        Line line = classify(text);
        switch (line.kind) {
        case LineKind::kText:
        case LineKind::kRem:
        case LineKind::kCloseSample:
            break;
        case LineKind::kCloseSubmenu:
            if (depth > 0) --depth;
            else sink.errorLine(kUnmatchedSubmenuWarning);
            break;
        default:
            if (table.size() == table.capacity()) table.reserve(table.capacity() + kTableGrowth);
            table.push_back({int(line.kind), depth, line.kind == LineKind::kSeparator ? "" : line.name});
            if (line.kind == LineKind::kSubmenu) ++depth;
            break;
        }
        if (end != LineEnd::kNewline || std::ferror(file)) break;
    }
    std::fclose(file);
    loaded = true;
    return true;
}

void printSampleList() {
    // Only samples are numbered, so a listed number is the one "-s" builds;
    // include entries cannot be built and are listed without one.
    int number = 0;
    for (const SampleEntry& e : table) {
        int indent = 4 * e.depth;
        switch (e.kind) {
        case SampleEntry::kSeparator:
            std::printf("%*s-\n", indent + 4, "");
            break;
        case SampleEntry::kSubmenu:
            std::printf("%*s[%s]\n", indent + 4, "", e.name.c_str());
            break;
        case SampleEntry::kInclude:
            std::printf("%*sinclude: %s\n", indent + 4, "", e.name.c_str());
            break;
        default:
            std::printf("%*s%2d: %s\n", indent, "", number++, e.name.c_str());
            break;
        }
    }
}

int sampleIndex(unsigned number) {
    ensureLoaded();
    unsigned count = 0;
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].kind != SampleEntry::kSample) continue;
        if (count == number) return int(i);
        ++count;
    }
    return kNoSampleIndex;
}

const char* sampleName(int index) {
    ensureLoaded();
    if (index < 0 || size_t(index) >= table.size()) return nullptr;
    return table[size_t(index)].name.c_str();
}

bool loadSampleText(int index, TextBuffer& scriptText) {
    ensureLoaded();
    if (index < 0 || size_t(index) >= table.size()) return false;
    const SampleEntry& entry = table[size_t(index)];
    if (entry.kind != SampleEntry::kSample || entry.depth < 0) return false;
    std::vector<std::string> path = samplePath(index);
    if (path.empty()) return false;
    size_t depth = size_t(entry.depth);

    std::FILE* file = std::fopen(samplesPath.c_str(), "rb");
    if (!file) return false;

    // Find the sample's tag by matching the path one submenu level at a
    // time; the first sample with that path wins.
    size_t level = 0;
    size_t matched = 0;
    bool found = false;
    bool fileDone = false;
    std::string text;
    while (!found && !fileDone) {
        LineEnd end = readLine(file, text);
        if (end == LineEnd::kEndOfFile && text.empty()) break;
        fileDone = end != LineEnd::kNewline;
        Line line = classify(text);
        if (line.kind == LineKind::kSubmenu) {
            if (level == matched && matched < depth && line.name == path[matched]) ++matched;
            ++level;
        } else if (line.kind == LineKind::kSample) {
            found = level == matched && matched == depth && line.name == path[matched];
        } else if (line.kind == LineKind::kCloseSubmenu) {
            if (level == 0) {
                std::fclose(file);
                return false;
            }
            --level;
            if (matched > level) matched = level;
        }
    }

    TextBuffer collected(kTextGrowth);
    if (found && !fileDone) collectText(file, collected);
    std::fclose(file);
    scriptText.clear();
    scriptText.appendBytes(collected.c_str(), collected.length());
    return true;
}
