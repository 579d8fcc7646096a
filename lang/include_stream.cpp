/*
 * Sits between the main scanner and the parser as a token stream that carries out "include"
 * statements. nextToken reads from the innermost open file, or from the main scanner when none is
 * open. An "include" keyword makes openInclude read the quoted name and ';', load the file and
 * push a Source with its own scanner, and the keyword is replaced by a made "{" token. The file's
 * tokens follow with their braces required to pair, and its end of file becomes a made "}" before
 * the stack is popped, so the parser sees each included file as one block. Cycles are found by
 * comparing canonical paths with the main script and every open file.
 */
#include "lang/include_stream.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <antlr/MismatchedTokenException.hpp>
#include <antlr/SemanticException.hpp>
#include <antlr/TokenStreamRecognitionException.hpp>

#include "lang/fractal_lexer.h"
#include "lang/lang_messages.h"
#include "lang/str_buffer.h"
#include "lang/token_tables.h"

namespace fs = std::filesystem;

// Included scanners are given this factory, and madeToken uses it too, so the tokens of included
// files and the made braces are all SourceTokens that take a file name.
antlr::RefToken SourceToken::factory() { return antlr::RefToken(new SourceToken); }

// One open included file. Declaration order matters: buffer reads text's characters and lexer
// reads buffer, and members are destroyed in reverse order, so the scanner goes first. Each Source
// sits behind a unique_ptr, so growth of open_ never moves it.
struct IncludeStream::Source {
    std::string name;      // as messages show it
    std::string folder;    // where its own includes are looked for
    std::string identity;  // its canonical path, to find cycles
    std::string text;
    std::unique_ptr<StrBuffer> buffer;
    std::unique_ptr<FractalLexer> lexer;
    int braces = 0;  // '{' read and not yet closed
};

namespace {

// A path with no folder part, such as "scene.txt", gives "." so that its includes resolve against
// the working folder.
std::string folderOf(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

// When canonicalisation fails the path is compared as written, so a cycle through it is found only
// when it is spelled the same way.
std::string identityOf(const std::string& path) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(fs::path(path), ec);
    return ec ? path : canonical.string();
}

// A file read as the main script is: byte for byte up to a NUL byte, which
// stays for the scanner to report, with a line end added to the last line.
// False with errno set when it cannot be read or is larger than limit.
bool readScriptFile(const std::string& path, uint64_t limit, std::string& text) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        errno = EISDIR;
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    text.clear();
    char block[65536];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        const void* nul = std::memchr(block, '\0', got);
        // Only the bytes through the first NUL, that NUL included, are kept: a NUL at index 9 of
        // the block keeps 10 bytes and ends the read.
        const size_t used = nul != nullptr ? size_t(static_cast<const char*>(nul) - block + 1) : got;
        // The check comes before the append: with limit 100 and 90 bytes kept, a 20-byte block
        // fails with EFBIG.
        if (text.size() + used > limit) {
            std::fclose(file);
            errno = EFBIG;
            return false;
        }
        text.append(block, used);
        if (nul != nullptr) break;
    }
    const bool failed = std::ferror(file) != 0;
    // errno is saved before fclose, which may change it, so the caller sees the read's own error.
    const int failure = errno;
    std::fclose(file);
    if (failed) {
        errno = failure;
        return false;
    }
    // An empty file stays empty; any other text ends in '\n'.
    if (!text.empty() && text.back() != '\n') text += '\n';
    return true;
}

antlr::RefToken madeToken(int type, const char* text, int line, int column, const std::string& file) {
    antlr::RefToken token = SourceToken::factory();
    token->setType(type);
    token->setText(text);
    token->setLine(line);
    token->setColumn(column);
    token->setFilename(file);
    return token;
}

}  // namespace

IncludeStream::IncludeStream(FractalLexer& main, const std::string& scriptPath, uint64_t sizeLimit, int tabSize,
                             uint64_t substitutionBudget)
    : main_(main),
      mainFolder_(scriptPath.empty() ? "." : folderOf(scriptPath)),
      mainIdentity_(scriptPath.empty() ? "" : identityOf(scriptPath)),
      sizeLimit_(sizeLimit),
      tabSize_(tabSize),
      substitutionBudget_(substitutionBudget) {}

IncludeStream::~IncludeStream() = default;

const std::string& IncludeStream::currentName() const {
    static const std::string none;
    return open_.empty() ? none : open_.back()->name;
}

const std::string* IncludeStream::textOf(const std::string& name) const {
    auto found = texts_.find(name);
    return found == texts_.end() ? nullptr : &found->second;
}

antlr::RefToken IncludeStream::nextFrom(FractalLexer& lexer) {
    antlr::RefToken token = lexer.nextToken();
    // Tokens of the main script are left as the main scanner made them; tokens of an included file
    // take its message name.
    if (!open_.empty()) token->setFilename(open_.back()->name);
    return token;
}

antlr::RefToken IncludeStream::nextToken() {
    for (;;) {
        FractalLexer& lexer = open_.empty() ? main_ : *open_.back()->lexer;
        antlr::RefToken token = nextFrom(lexer);
        if (open_.empty()) {
            if (token->getType() != FractalLexer::KW_INCLUDE) return token;
        } else {
            // An included file is one block: its braces must pair within it.
            Source& source = *open_.back();
            const char* const* names = tokentables::kDisplayNames.data();
            switch (token->getType()) {
            case FractalLexer::LCURLY:
                ++source.braces;
                break;
            case FractalLexer::RCURLY:
                // A '}' that closes more than the file opened fails as if the end of file had been
                // expected there.
                if (--source.braces < 0)
                    throw antlr::MismatchedTokenException(names, FractalLexer::TOKEN_TYPE_COUNT, token,
                                                          FractalLexer::END_OF_FILE, false, source.name);
                break;
            case FractalLexer::END_OF_FILE: {
                // Braces still open at the end fail, expecting '}', at the end-of-file token.
                if (source.braces > 0)
                    throw antlr::MismatchedTokenException(names, FractalLexer::TOKEN_TYPE_COUNT, token,
                                                          FractalLexer::RCURLY, false, source.name);
                // The block of the included file ends where its text does.
                antlr::RefToken close =
                    madeToken(FractalLexer::RCURLY, "}", token->getLine(), token->getColumn(), source.name);
                // After the pop the next call reads from the includer again, just after the ';' of
                // its include.
                open_.pop_back();
                return close;
            }
            default:
                break;
            }
            if (token->getType() != FractalLexer::KW_INCLUDE) return token;
        }
        // openInclude takes the name and ';' from the same scanner, so the parser never sees them;
        // an include inside an included file pushes one more Source.
        openInclude(lexer, currentName());
        // The included file's tokens follow as one block.
        return madeToken(FractalLexer::LCURLY, "{", token->getLine(), token->getColumn(), token->getFilename());
    }
}

// include: "include" double-quoted-string ';'
void IncludeStream::openInclude(FractalLexer& lexer, const std::string& includerName) {
    const char* const* names = tokentables::kDisplayNames.data();
    const int count = FractalLexer::TOKEN_TYPE_COUNT;
    const antlr::RefToken file = nextFrom(lexer);
    if (file->getType() != FractalLexer::STRING)
        throw antlr::MismatchedTokenException(names, count, file, FractalLexer::STRING, false, includerName);
    const antlr::RefToken end = nextFrom(lexer);
    if (end->getType() != FractalLexer::SEMI)
        throw antlr::MismatchedTokenException(names, count, end, FractalLexer::SEMI, false, includerName);

    const std::string written = file->getText();
    const std::string& folder = open_.empty() ? mainFolder_ : open_.back()->folder;
    // Relative names resolve against the folder of the file holding the include. The message name
    // is built from the includer's message name instead: "scenes/main.txt" including "parts/a.txt"
    // gives "scenes/parts/a.txt".
    const fs::path path = fs::path(written).is_absolute() ? fs::path(written) : fs::path(folder) / written;
    // Messages name the file as written, below the folder of the file that
    // includes it as messages name that one.
    const std::string name =
        fs::path(written).is_absolute() || includerName.empty()
            ? written
            : (fs::path(includerName).parent_path() / written).string();
    // Each failure is reported at the file-name token, in the includer's file.
    auto fail = [&](const std::string& message) {
        throw antlr::SemanticException(message, includerName, file->getLine(), file->getColumn());
    };
    if (written.empty()) fail(langmsg::includeCannotOpen(written));

    const std::string identity = identityOf(path.string());
    // The main script and every file on the open stack count; a file included twice, one include
    // after the other, is no cycle.
    if (identity == mainIdentity_) fail(langmsg::includeCycle(written));
    for (const std::unique_ptr<Source>& source : open_) {
        if (source->identity == identity) fail(langmsg::includeCycle(written));
    }

    auto source = std::make_unique<Source>();
    // errno is cleared so that only a size failure of this read selects the too-large message;
    // every other failure reports that the file cannot be opened.
    errno = 0;
    if (!readScriptFile(path.string(), sizeLimit_, source->text)) {
        if (errno == EFBIG) fail(langmsg::includeTooLarge(written));
        fail(langmsg::includeCannotOpen(written));
    }
    // A later include under the same message name replaces the stored text.
    texts_[name] = source->text;
    source->name = name;
    source->folder = path.parent_path().empty() ? "." : path.parent_path().string();
    source->identity = identity;
    source->buffer = std::make_unique<StrBuffer>(source->text.data(), source->text.data() + source->text.size());
    source->lexer = std::make_unique<FractalLexer>(*source->buffer);
    source->lexer->setTokenObjectFactory(&SourceToken::factory);
    source->lexer->setFilename(name);
    source->lexer->setTabsize(tabSize_);
    // Each scanner keeps its own count of substituted characters, so the budget holds per file.
    source->lexer->setSubstitutionBudget(substitutionBudget_);
    open_.push_back(std::move(source));
}
