// Hints for common mistakes, added after the message of the error that ended
// the pass: a word that is no keyword followed by '(' names the nearest
// keyword, and a material item where the parser cannot take it says that
// materials follow a build. Nothing is recorded while the pass runs: the
// hint looks at the tokens ahead and at the text.
#include <algorithm>
#include <cctype>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <antlr/ANTLRException.hpp>
#include <antlr/SemanticException.hpp>

#include "lang/fractal_parser.h"
#include "lang/lang_messages.h"
#include "lang/scene_rules.h"
#include "lang/token_tables.h"

namespace {

// Keywords written with '(' after them.
bool takesParenthesis(const tokentables::Keyword& keyword) { return keyword.parenthesis == kwrole::kCall; }

// Edits (insert, delete, replace, swap two neighbours) that turn a into b,
// letters compared without case.
int editDistance(const std::string& a, const std::string& b) {
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = int(i);
    for (size_t j = 0; j <= m; ++j) d[0][j] = int(j);
    auto same = [](char x, char y) { return std::tolower((unsigned char)x) == std::tolower((unsigned char)y); };
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

}  // namespace

std::string FractalParser::nearestKeyword(const std::string& word) {
    // One edit in a short word, two in a word of five letters or more.
    const int allowed = word.size() >= 5 ? 2 : 1;
    const char* best = nullptr;
    int bestDistance = allowed + 1;
    for (const tokentables::Keyword& keyword : tokentables::kKeywords) {
        if (!takesParenthesis(keyword)) continue;
        const int distance = editDistance(word, keyword.text);
        if (distance < bestDistance) {
            best = keyword.text;
            bestDistance = distance;
        }
    }
    return best != nullptr ? best : "";
}

namespace {

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The offset of line and column (a tab counting one column) in text, or
// npos when the text has no such place.
size_t offsetOf(const std::string& text, int line, int column) {
    size_t at = 0;
    for (int l = 1; l < line; ++l) {
        while (at < text.size() && text[at] != '\n' && text[at] != '\r') ++at;
        if (at >= text.size()) return std::string::npos;
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        ++at;
    }
    const size_t offset = at + size_t(column - 1);
    return column >= 1 && offset < text.size() ? offset : std::string::npos;
}

// The word that ends right before offset, blanks between allowed; empty when
// something else stands there.
std::string wordBefore(const std::string& text, size_t offset) {
    size_t end = offset;
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    size_t start = end;
    while (start > 0 && isWordChar(text[start - 1])) --start;
    if (start == end || std::isdigit(static_cast<unsigned char>(text[start]))) return "";
    return text.substr(start, end - start);
}

bool isKeyword(const std::string& word) {
    for (const tokentables::Keyword& keyword : tokentables::kKeywords)
        if (word == keyword.text) return true;
    return false;
}

}  // namespace

std::string FractalParser::hint(const antlr::ANTLRException& error, const std::string& text) {
    // The language's own errors say what is wrong already.
    if (dynamic_cast<const antlr::SemanticException*>(&error) != nullptr) return "";
    try {
        const antlr::RefToken next = LT(1);
        // The text looked at is the script's: no hints inside included files.
        if (!next->getFilename().empty()) return "";
        std::string word;
        if (next->getType() == LPAREN) {
            // The word before '(' is read from the text: a name that is no
            // keyword, followed by '(', is where the error arises.
            const size_t at = offsetOf(text, next->getLine(), next->getColumn());
            if (at != std::string::npos && text[at] == '(') word = wordBefore(text, at);
            if (isKeyword(word)) word.clear();
        } else if (next->getType() == IDENT && LA(2) == LPAREN) {
            word = next->getText();
        }
        if (!word.empty()) {
            const std::string keyword = nearestKeyword(word);
            return keyword.empty() ? "" : langmsg::keywordHint(keyword);
        }
        // "ambient" alone is a statement of its own.
        if (isMaterialKeyword(next->getType()) && next->getType() != KW_AMBIENT) return langmsg::kMaterialHint;
    } catch (const antlr::ANTLRException&) {
        // The look-ahead reached a scanner error: no hint.
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // Or the end of a fuzzing harness's budget.
    }
    return "";
}
