// The token stream the parser reads: the script's scanner, with every
// include "file.ifs"; statement replaced by the tokens of that file, wrapped
// in a block. Each included file has a scanner of its own over its own text
// (so its macros stay its own), and its tokens carry the file's name, which
// the messages show in place of "line": "shapes.ifs:12:5: ...". The stream
// sits below the parser's token buffer: a loop that reads an include again
// replays the buffered tokens, and no file is read twice for it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <antlr/CommonToken.hpp>
#include <antlr/TokenStream.hpp>

class FractalLexer;
class StrBuffer;

// A token that knows the file it comes from; the main script's tokens are
// plain CommonTokens, with no name.
class SourceToken : public antlr::CommonToken {
public:
    const std::string& getFilename() const override { return file_; }
    void setFilename(const std::string& file) override { file_ = file; }
    static antlr::RefToken factory();

private:
    std::string file_;
};

class IncludeStream : public antlr::TokenStream {
public:
    // main scans the script, whose file is scriptPath (empty for a script
    // that is no file: its includes are found from the working folder).
    // An included file larger than sizeLimit bytes is refused; tabSize and
    // substitutionBudget are given to the scanners of included files as the
    // main scanner has them.
    IncludeStream(FractalLexer& main, const std::string& scriptPath, uint64_t sizeLimit, int tabSize,
                  uint64_t substitutionBudget);
    ~IncludeStream() override;

    antlr::RefToken nextToken() override;

    // The name of the file whose tokens come next; empty for the main script.
    const std::string& currentName() const;
    // The text of the included file of that name, null when none was read.
    const std::string* textOf(const std::string& name) const;

private:
    struct Source;

    // Reads the rest of an include statement from lexer and opens the file.
    void openInclude(FractalLexer& lexer, const std::string& includerName);
    antlr::RefToken nextFrom(FractalLexer& lexer);

    FractalLexer& main_;
    std::string mainFolder_;
    std::string mainIdentity_;
    uint64_t sizeLimit_;
    int tabSize_;
    uint64_t substitutionBudget_;
    std::vector<std::unique_ptr<Source>> open_;  // innermost last
    // The texts of the files read, by name, for the lines an error shows.
    std::map<std::string, std::string> texts_;
};
