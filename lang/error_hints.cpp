// Hints for common mistakes, added after the message of the error that ended
// the pass: a word that is no keyword followed by '(' names the nearest
// keyword, and a material item where a statement should start says that
// materials follow a build.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <antlr/ANTLRException.hpp>
#include <antlr/SemanticException.hpp>

#include "lang/fractal_parser.h"
#include "lang/lang_messages.h"
#include "lang/scene_rules.h"
#include "lang/token_tables.h"

namespace {

// Keywords that are never written with '(' after them.
bool takesParenthesis(int type) {
    switch (type) {
    case FractalParser::KW_ELSE:
    case FractalParser::KW_DO:
    case FractalParser::KW_ECHO:
    case FractalParser::KW_ANGLES:
    case FractalParser::KW_DEGREE:
    case FractalParser::KW_RADIAN:
    case FractalParser::KW_CAMERA:
    case FractalParser::KW_BUILD:
    case FractalParser::KW_SET:
    case FractalParser::KW_CLEAR_SETS:
    case FractalParser::KW_ID:
    case FractalParser::KW_EMPTY:
    case FractalParser::KW_SHININESS:
    case FractalParser::KW_LIGHT:
    case FractalParser::KW_CLEAR_LIGHTS:
    case FractalParser::KW_TRUE:
    case FractalParser::KW_FALSE:
    case FractalParser::KW_PI:
    case FractalParser::KW_E:
        return false;
    default:
        return true;
    }
}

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
    for (const tokentables::Keyword& keyword : tokentables::keywords) {
        if (!takesParenthesis(keyword.type)) continue;
        const int distance = editDistance(word, keyword.text);
        if (distance < bestDistance) {
            best = keyword.text;
            bestDistance = distance;
        }
    }
    return best != nullptr ? best : "";
}

void FractalParser::consume() {
    previous_ = LT(1);
    LLkParser::consume();
}

std::string FractalParser::hint(const antlr::ANTLRException& error) {
    // The language's own errors say what is wrong already.
    if (dynamic_cast<const antlr::SemanticException*>(&error) != nullptr) return "";
    try {
        const int previousType = previous_ ? previous_->getType() : 0;
        const int next = LA(1);
        std::string word;
        if (next == LPAREN && previousType == IDENT) {
            word = previous_->getText();
        } else if (next == IDENT && LA(2) == LPAREN) {
            word = LT(1)->getText();
        }
        if (!word.empty()) {
            const std::string keyword = nearestKeyword(word);
            if (!keyword.empty()) return langmsg::keywordHint(keyword);
            return "";
        }
        const bool statementStart =
            previousType == 0 || previousType == SEMI || previousType == LCURLY || previousType == RCURLY;
        // "ambient" alone is a statement of its own.
        if (statementStart && isMaterialKeyword(next) && next != KW_AMBIENT) return langmsg::materialHint;
    } catch (const antlr::ANTLRException&) {
        // The look-ahead reached a scanner error: no hint.
    }
    return "";
}
