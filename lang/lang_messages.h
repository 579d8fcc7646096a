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

// Printed on standard output when '++' or '--' meets a variable never seen.
inline std::string undefinedVariableWarning(int line, const std::string& name) {
    return "warning: line " + std::to_string(line) + ": variable '" + name + "' is undefined";
}

}  // namespace langmsg
