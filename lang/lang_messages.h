// Every text the language core shows to the user, so that each is found by
// grepping for it. Scene statements keep theirs beside their own rules.
#pragma once

#include <string>

namespace langmsg {

inline constexpr const char* kEmptySource = "Empty source file!";
inline constexpr const char* kNotLvalue = "not a l-value in assigment";
inline constexpr const char* kTooFewArguments = "too few arguments in function call";
inline constexpr const char* kTooManyArguments = "too many arguments in function call";
inline constexpr const char* kVariableUndefined = "variable is undefined";
inline constexpr const char* kSubstitutionRecursion = "recursion found in substitution ";
inline constexpr const char* kNestingTooDeep = "nesting too deep";
inline constexpr const char* kBreakOutsideLoop = "break outside a loop";
inline constexpr const char* kContinueOutsideLoop = "continue outside a loop";
inline constexpr const char* kErrorPrefix = "error: ";

// Hints after the message of the error that ended the pass.
inline std::string keywordHint(const std::string& keyword) { return " - did you mean '" + keyword + "'?"; }
inline constexpr const char* kMaterialHint =
    " - materials follow a build: write them in one list after its ';', as in build A; color(1) reflection(0.5);";

// Printed on standard output when '++' or '--' meets a variable never seen.
inline std::string undefinedVariableWarning(int line, const std::string& name) {
    return "warning: line " + std::to_string(line) + ": variable '" + name + "' is undefined";
}

}  // namespace langmsg
