// The value record of one script variable. Every value of the language is a
// real; a record is Undefined only for a moment, in set expressions.
#pragma once

#include <exception>
#include <string>

class Var {
public:
    enum Kind { Undefined, Real };

    // An interpreter error without a position: the driver prints "error: "
    // and the message alone.
    class varException : public std::exception {
    public:
        explicit varException(const char* message) : message_(message) {}
        explicit varException(const std::string& message) : message_(message) {}
        const char* what() const noexcept override { return message_.c_str(); }

    private:
        std::string message_;
    };

    // The value; "variable is undefined" for an Undefined record.
    double realValue() const;
    void setReal(double newValue) {
        kind = Real;
        value = newValue;
    }

    Kind kind = Undefined;
    double value = 0.0;  // meaningful when kind is Real
};
