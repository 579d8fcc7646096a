// Expression rules: each computes its value while it parses and passes the
// l-value slot (the variable an assignment would write) up to its caller.
// Every operator empties the slot; a plain variable reference fills it,
// parentheses pass it through.
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "engine/diagnostics.h"
#include "engine/angles.h"
#include "engine/random_state.h"
#include "lang/fractal_parser.h"
#include "lang/interpolation.h"
#include "lang/lang_messages.h"
#include "lang/token_tables.h"

namespace {

// a ^ b by the C library: exact where the result is representable
// (2 ^ 3 == 8), negative bases with whole exponents work ((-2) ^ 2 == 4), and
// NaN only where pow gives it (a negative base with a fractional exponent).
double power(double a, double b) { return std::pow(a, b); }

}  // namespace

int32_t FractalParser::truncateToInt32(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

void FractalParser::appendIndex(std::string& name, double index) {
    name += '.';
    name += std::to_string(truncateToInt32(index));
}

double FractalParser::skipped(double (FractalParser::*rule)(Var*&)) {
    ++skipDepth;
    Var* slot = nullptr;
    (this->*rule)(slot);
    if (skipDepth > 0) --skipDepth;
    return 0.0;
}

// Two expressions can never stand side by side: after a complete conditional
// expression only these tokens may follow.
void FractalParser::followCheck() {
    switch (LA(1)) {
    case RPAREN:
    case SEMI:
    case RCURLY:
    case COMMA:
    case STRING:
    case QUOTED_STRING:
    case RBRACKET:
    case COLON:
    case QUESTION:
        return;
    default:
        if (!isAssignmentOperator(LA(1))) unexpectedToken();
    }
}

// commaExpression: expression { ',' expression }
double FractalParser::commaExpression(Var*& slot) {
    double value = expression(slot);
    while (testNext(COMMA)) value = expression(slot);
    return value;
}

double FractalParser::expression() {
    Var* slot = nullptr;
    return expression(slot);
}

// expression: conditionalExpression [ assignment-operator expression ]
// The value of an assignment is its right operand, whatever the operator;
// the slot keeps the target, so '(x = 3) += 1' adds 1 to x.
double FractalParser::expression(Var*& slot) {
    NestingGuard guard(*this);
    slot = nullptr;
    const double left = conditionalExpression(slot);
    const int op = LA(1);
    if (!isAssignmentOperator(op)) return left;

    const antlr::RefToken opToken = LT(1);
    if (!skipping() && slot == nullptr) semanticError(langmsg::kNotLvalue, opToken);
    consume();
    Var* const target = slot;
    Var* rightSlot = nullptr;
    const double r = expression(rightSlot);
    if (!skipping() && target != nullptr) {
        switch (op) {
        case ASSIGN:
            target->setReal(r);
            break;
        case PLUS_ASSIGN:
            target->setReal(r + target->realValue());
            break;
        case MINUS_ASSIGN:
            target->setReal(target->realValue() - r);
            break;
        case STAR_ASSIGN:
            target->setReal(r * target->realValue());
            break;
        case SLASH_ASSIGN:
            target->setReal(target->realValue() / r);
            break;
        case PERCENT_ASSIGN:
            target->setReal(std::fmod(target->realValue(), r));
            break;
        case CARET_ASSIGN:
            target->setReal(power(target->realValue(), r));
            break;
        }
    }
    slot = target;
    return r;
}

// conditionalExpression: orExpression [ '?' commaExpression ':' conditionalExpression ]
//
// The right-associative chain c1 ? a : c2 ? b : ... is followed in a loop:
// once a condition holds, its middle is the value and everything after it
// only parses.
double FractalParser::conditionalExpression(Var*& slot) {
    double value = orExpression(slot);
    if (LA(1) == QUESTION) {
        slot = nullptr;
        int raised = 0;
        bool decided = false;
        double condition = value;
        for (;;) {
            match(QUESTION);
            Var* inner = nullptr;
            if (!decided && condition != 0.0) {  // NaN counts as true
                value = commaExpression(inner);
                decided = true;
                match(COLON);
                ++skipDepth;
                ++raised;
            } else {
                skipped(&FractalParser::commaExpression);
                match(COLON);
            }
            condition = orExpression(inner);
            if (LA(1) != QUESTION) break;
        }
        if (!decided) value = condition;
        skipDepth = skipDepth > raised ? skipDepth - raised : 0;
    }
    followCheck();
    return value;
}

// orExpression: andExpression { '||' andExpression }
// The value is the first true operand itself, not 1.
double FractalParser::orExpression(Var*& slot) {
    double value = andExpression(slot);
    while (testNext(OR)) {
        slot = nullptr;
        if (value != 0.0) {
            skipped(&FractalParser::andExpression);
        } else {
            Var* right = nullptr;
            value = andExpression(right);
        }
    }
    return value;
}

// andExpression: equalityExpression { '&&' equalityExpression }
// A false left operand (0 or -0) is the value; otherwise the right one is.
double FractalParser::andExpression(Var*& slot) {
    double value = equalityExpression(slot);
    while (testNext(AND)) {
        slot = nullptr;
        if (value == 0.0) {
            skipped(&FractalParser::equalityExpression);
        } else {
            Var* right = nullptr;
            value = equalityExpression(right);
        }
    }
    return value;
}

// equalityExpression: relationalExpression { ('==' | '!=') relationalExpression }
double FractalParser::equalityExpression(Var*& slot) {
    double value = relationalExpression(slot);
    for (;;) {
        const int op = LA(1);
        if (op != EQUAL && op != NOT_EQUAL) return value;
        consume();
        slot = nullptr;
        Var* right = nullptr;
        const double r = relationalExpression(right);
        value = (op == EQUAL ? value == r : value != r) ? 1.0 : 0.0;
    }
}

// relationalExpression: additiveExpression { ('<' | '<=' | '>' | '>=') additiveExpression }
double FractalParser::relationalExpression(Var*& slot) {
    double value = additiveExpression(slot);
    for (;;) {
        const int op = LA(1);
        if (op != LESS && op != LESS_EQUAL && op != GREATER && op != GREATER_EQUAL) return value;
        consume();
        slot = nullptr;
        Var* right = nullptr;
        const double r = additiveExpression(right);
        bool holds;
        switch (op) {
        case LESS:
            holds = value < r;
            break;
        case LESS_EQUAL:
            holds = value <= r;
            break;
        case GREATER:
            holds = value > r;
            break;
        default:
            holds = value >= r;
            break;
        }
        value = holds ? 1.0 : 0.0;
    }
}

// additiveExpression: multiplicativeExpression { ('+' | '-') multiplicativeExpression }
double FractalParser::additiveExpression(Var*& slot) {
    double value = multiplicativeExpression(slot);
    for (;;) {
        const int op = LA(1);
        if (op != PLUS && op != MINUS) return value;
        consume();
        slot = nullptr;
        Var* right = nullptr;
        const double r = multiplicativeExpression(right);
        value = op == PLUS ? value + r : value - r;
    }
}

// multiplicativeExpression: powerExpression { ('*' | '/' | '%') powerExpression }
double FractalParser::multiplicativeExpression(Var*& slot) {
    double value = powerExpression(slot);
    for (;;) {
        const int op = LA(1);
        if (op != STAR && op != SLASH && op != PERCENT) return value;
        consume();
        slot = nullptr;
        Var* right = nullptr;
        const double r = powerExpression(right);
        if (op == STAR) {
            value = value * r;
        } else if (op == SLASH) {
            value = value / r;
        } else {
            value = std::fmod(value, r);
        }
    }
}

// powerExpression: unaryExpression { '^' unaryExpression }, left-associative.
double FractalParser::powerExpression(Var*& slot) {
    double value = unaryExpression(slot);
    while (testNext(CARET)) {
        slot = nullptr;
        Var* right = nullptr;
        value = power(value, unaryExpression(right));
    }
    return value;
}

// unaryExpression: ('+' | '-' | '!') unaryExpression | primaryExpression
// The prefix operators are collected in a loop and applied innermost first,
// so a long run of them needs no recursion.
double FractalParser::unaryExpression(Var*& slot) {
    std::string prefixes;
    for (int op = LA(1); op == PLUS || op == MINUS || op == NOT; op = LA(1)) {
        prefixes.push_back(static_cast<char>(op));
        consume();
    }
    double value = primaryExpression(slot);
    if (prefixes.empty()) return value;
    slot = nullptr;
    for (auto op = prefixes.rbegin(); op != prefixes.rend(); ++op) {
        if (*op == MINUS) {
            value = -value;
        } else if (*op == NOT) {
            value = value == 0.0 ? 1.0 : 0.0;  // NaN gives 0
        }
    }
    return value;
}

// primaryExpression: '(' commaExpression ')' | integer | DOUBLE | "true" |
//                    "false" | variableReference | builtinCall
double FractalParser::primaryExpression(Var*& slot) {
    switch (LA(1)) {
    case LPAREN: {
        consume();
        const double value = commaExpression(slot);
        match(RPAREN);
        return value;
    }
    case INTEGER:
    case DOUBLE: {
        // Decimal with optional fraction and exponent; too large becomes infinity.
        const double value = std::strtod(LT(1)->getText().c_str(), nullptr);
        consume();
        slot = nullptr;
        return value;
    }
    case KW_TRUE:
        consume();
        slot = nullptr;
        return 1.0;
    case KW_FALSE:
        consume();
        slot = nullptr;
        return 0.0;
    case IDENT:
    case INCREMENT:
    case DECREMENT:
        return variableReference(slot);
    default:
        if (tokentables::hasRole(LA(1), kwrole::kFunction)) {
            slot = nullptr;
            return builtinCall();
        }
        unexpectedToken();
    }
}

// variableReference: [ '++' | '--' ] variableName [ '++' | '--' ]
double FractalParser::variableReference(Var*& slot) {
    const int line = LT(1)->getLine();
    int prefixStep = 0;
    if (testNext(INCREMENT)) {
        prefixStep = 1;
    } else if (testNext(DECREMENT)) {
        prefixStep = -1;
    }
    const std::string name = variableName();
    int postfixStep = 0;
    if (testNext(INCREMENT)) {
        postfixStep = 1;
    } else if (testNext(DECREMENT)) {
        postfixStep = -1;
    }
    return readVariable(name, prefixStep, postfixStep, line, slot);
}

// A plain read of an absent variable creates it with 0, silently; an
// increment of one warns. Only a plain reference is assignable.
double FractalParser::readVariable(const std::string& name, int prefixStep, int postfixStep, int line, Var*& slot) {
    slot = nullptr;
    if (skipping()) return prefixStep;

    auto entry = variables.try_emplace(name);
    const bool wasAbsent = entry.second;
    Var& var = entry.first->second;
    const double value = var.kind == Var::Real ? var.value + prefixStep : prefixStep;
    var.setReal(value + postfixStep);
    if (prefixStep != 0 || postfixStep != 0) {
        if (wasAbsent) diagnostics().out() << langmsg::undefinedVariableWarning(line, name) << std::endl;
    } else {
        slot = &var;
    }
    return value;
}

// variableName: identifier { '[' commaExpression ']' }; each group appends
// ".i". The groups are evaluated in skip mode too, without effect there.
std::string FractalParser::variableName() {
    std::string name = LT(1)->getText();
    match(IDENT);
    while (testNext(LBRACKET)) {
        Var* slot = nullptr;
        const double index = commaExpression(slot);
        match(RBRACKET);
        appendIndex(name, index);
    }
    return name;
}

// builtinCall: a function keyword with its arguments, or "PI", or "E".
// Arguments are evaluated and counted in skip mode as well.
double FractalParser::builtinCall() {
    const int function = LA(1);
    consume();
    const double k = angleFactor();
    double a[3] = {0.0, 0.0, 0.0};
    switch (function) {
    case KW_PI:
        return kPi;
    case KW_E:
        return 2.718281828459045;
    case KW_SPLINE:
    case KW_SPLINE_LOOP: {
        // t, then two keys or more.
        std::vector<double> values;
        argumentValues(values, 3);
        const double* keys = values.data() + 1;
        const size_t count = values.size() - 1;
        return function == KW_SPLINE ? interpolation::spline(values[0], keys, count)
                                     : interpolation::splineLoop(values[0], keys, count);
    }
    case KW_LERP:
        argumentList(a, 3, 3);
        return a[0] + (a[1] - a[0]) * a[2];
    case KW_CLAMP: {
        // NaN stays NaN; with lo above hi the result is hi.
        argumentList(a, 3, 3);
        double value = a[0];
        if (value < a[1]) value = a[1];
        if (value > a[2]) value = a[2];
        return value;
    }
    case KW_ARG: {
        // Fixed syntax, not an argument list: arg(1) is a mismatch on ','.
        match(LPAREN);
        const double x = expression();
        match(COMMA);
        const double y = expression();
        match(RPAREN);
        return std::atan2(y, x) / k;
    }
    case KW_ATAN2:
    case KW_MAX:
    case KW_MIN:
        argumentList(a, 2, 2);
        break;
    default:
        argumentList(a, 1, 1);
        break;
    }
    const double x = a[0];
    switch (function) {
    case KW_SIN:
        return std::sin(k * x);
    case KW_COS:
        return std::cos(k * x);
    case KW_TAN:
        return std::tan(k * x);
    case KW_ATAN:
        return std::atan(x) / k;
    case KW_ATAN2:
        return std::atan2(a[0], a[1]) / k;
    case KW_LN:
    case KW_LOG:  // natural logarithm as well
        return std::log(x);
    case KW_EXP:
        return std::exp(x);
    case KW_SQRT:
        return std::sqrt(x);
    case KW_ABS:
        return std::fabs(x);
    case KW_RND: {
        // The fraction before the step; an untaken branch leaves the
        // sequence alone.
        if (skipping()) return 0.0;
        RandomState& random = randomSource();
        const double u = fraction(random);
        step(random);
        return x * u;
    }
    case KW_SIGN:
        return x < 0.0 ? -1.0 : (x == 0.0 ? 0.0 : 1.0);
    case KW_EASE:
        return interpolation::ease(x);
    case KW_EASE_IN:
        return interpolation::easeIn(x);
    case KW_EASE_OUT:
        return interpolation::easeOut(x);
    case KW_MAX:
        return a[0] > a[1] ? a[0] : a[1];
    case KW_MIN:
        return a[0] < a[1] ? a[0] : a[1];
    default: {  // KW_INT
        double whole;
        std::modf(x, &whole);
        return whole;
    }
    }
}

// argumentList: '(' [ expression { ',' expression } ] ')'
int FractalParser::argumentList(double* values, int minimum, int maximum) {
    const antlr::RefToken open = LT(1);
    match(LPAREN);
    int count = 0;
    if (canStartExpression(LA(1))) {
        do {
            const double value = expression();
            if (count < maximum) values[count] = value;
            ++count;
        } while (testNext(COMMA));
    } else if (LA(1) != RPAREN) {
        unexpectedToken();
    }
    if (count < minimum) semanticError(langmsg::kTooFewArguments, open);
    if (count > maximum) semanticError(langmsg::kTooManyArguments, open);
    match(RPAREN);
    return count;
}

int FractalParser::argumentValues(std::vector<double>& values, int minimum) {
    const antlr::RefToken open = LT(1);
    match(LPAREN);
    values.clear();
    if (canStartExpression(LA(1))) {
        do {
            values.push_back(expression());
        } while (testNext(COMMA));
    } else if (LA(1) != RPAREN) {
        unexpectedToken();
    }
    if (int(values.size()) < minimum) semanticError(langmsg::kTooFewArguments, open);
    match(RPAREN);
    return int(values.size());
}

// integerLiteral: one integer token, read as a 32-bit strtol would.
int32_t FractalParser::integerLiteral() {
    const long long value = std::strtoll(LT(1)->getText().c_str(), nullptr, 10);
    match(INTEGER);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// numberLiteral: one integer or DOUBLE token; no sign, no expression.
double FractalParser::numberLiteral() {
    if (LA(1) != INTEGER && LA(1) != DOUBLE) unexpectedToken();
    const double value = std::strtod(LT(1)->getText().c_str(), nullptr);
    consume();
    return value;
}
