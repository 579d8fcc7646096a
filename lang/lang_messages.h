// Every text the language core shows to the user, so that each is found by
// grepping for it. Scene statements keep theirs beside their own rules.
#pragma once

#include <string>

namespace langmsg {

inline constexpr const char* emptySource = "Empty source file!";
inline constexpr const char* notLvalue = "not a l-value in assigment";
inline constexpr const char* tooFewArguments = "too few arguments in function call";
inline constexpr const char* tooManyArguments = "too many arguments in function call";
inline constexpr const char* variableUndefined = "variable is undefined";
inline constexpr const char* substitutionRecursion = "recursion found in substitution ";
inline constexpr const char* nestingTooDeep = "nesting too deep";
inline constexpr const char* errorPrefix = "error: ";

// Hints after the message of the error that ended the pass.
inline std::string keywordHint(const std::string& keyword) { return " - did you mean '" + keyword + "'?"; }
inline constexpr const char* materialHint =
    " - materials follow a build: write them in one list after its ';', as in build A; color(1) reflection(0.5);";

// Printed on standard output when '++' or '--' meets a variable never seen.
inline std::string undefinedVariableWarning(int line, const std::string& name) {
    return "warning: line " + std::to_string(line) + ": variable '" + name + "' is undefined";
}

}  // namespace langmsg
