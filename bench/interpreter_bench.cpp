// Speed of the one-pass interpreter: loops re-parse their buffered tokens at
// every iteration, so the cost of a script grows with iterations times the
// length of the loop body.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "lang/fractal_lexer.h"
#include "lang/fractal_parser.h"
#include "lang/str_buffer.h"

namespace {

// Seconds for one pass over text; standard output of the script is dropped.
double timePass(const std::string& text) {
    std::ostringstream sink;
    std::streambuf* saved = std::cout.rdbuf(sink.rdbuf());
    const auto start = std::chrono::steady_clock::now();
    StrBuffer buffer(text.data(), text.data() + text.size());
    FractalLexer lexer(buffer);
    lexer.setTabsize(1);
    FractalParser parser(lexer);
    parser.program();
    const auto stop = std::chrono::steady_clock::now();
    std::cout.rdbuf(saved);
    return std::chrono::duration<double>(stop - start).count();
}

}  // namespace

int main() {
    const int iterations = 1000000;
    struct Case {
        const char* name;
        std::string body;
        int tokensPerIteration;  // of the body, the condition and the step
    } cases[] = {
        {"empty body", ";", 1 + 3 + 2},
        {"arithmetic", "s += i * 2 + 1;", 8 + 3 + 2},
        {"three assignments", "{ x = i * 2; y = x + 1; z = y / 3; }", 20 + 3 + 2},
        {"indexed variables", "a[i % 10] = a[(i + 1) % 10] + sin(i);", 23 + 3 + 2},
        {"nested if", "{ if (i % 3 == 0) t++; else if (i % 3 == 1) u++; else v++; }", 29 + 3 + 2},
    };
    std::printf("%-18s %12s %14s %14s\n", "loop body", "iterations", "ns/iteration", "ns/token");
    for (const Case& c : cases) {
        const std::string text = "for (i = 0; i < " + std::to_string(iterations) + "; i++) " + c.body;
        const double seconds = timePass(text);
        const double perIteration = seconds * 1e9 / iterations;
        std::printf("%-18s %12d %14.1f %14.1f\n", c.name, iterations, perIteration,
                    perIteration / c.tokensPerIteration);
    }
    return 0;
}
