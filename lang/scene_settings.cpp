// Render settings and the two random generators: fps, precision, angles,
// tracing_depth, antialiasing, section, randomize and randState.
#include <iostream>

#include "engine/diagnostics.h"
#include "engine/digraph.h"
#include "engine/random_state.h"
#include "lang/fractal_parser.h"

namespace {

// Prints "keyword(x)" with x in 14 significant digits, leaving the stream's
// precision as it was.
void reportSeed(std::ostream& out, const std::string& keyword, double x) {
    const std::streamsize saved = out.precision(14);
    out << keyword << '(' << x << ')' << std::endl;
    out.precision(saved);
}

}  // namespace

// fpsStatement: "fps" '(' numberLiteral ')'
// Kept also while skipping; the animation itself takes the frame rate that
// the type-detection pre-pass read from the text.
void FractalParser::fpsStatement() {
    match(KW_FPS);
    match(LPAREN);
    fps = numberLiteral();
    match(RPAREN);
}

// precisionStatement: "precision" '(' [ expression [ ',' expression ] ] ')'
// Evaluated and otherwise ignored.
void FractalParser::precisionStatement() {
    match(KW_PRECISION);
    double ignored[2];
    argumentList(ignored, 0, 2);
}

// anglesStatement: "angles" ( "degree" | "radian" )
void FractalParser::anglesStatement() {
    match(KW_ANGLES);
    const int unit = LA(1);
    if (unit != KW_DEGREE && unit != KW_RADIAN) unexpectedToken();
    if (storing()) scene->radianAngles = unit == KW_RADIAN;
    consume();
}

// tracingDepthStatement: "tracing_depth" '(' integerLiteral ')'
void FractalParser::tracingDepthStatement() {
    match(KW_TRACING_DEPTH);
    match(LPAREN);
    const int32_t depth = integerLiteral();
    match(RPAREN);
    if (storing()) scene->tracingDepth = depth;
}

// antialiasingStatement: "antialiasing" '(' integerLiteral ')'
void FractalParser::antialiasingStatement() {
    match(KW_ANTIALIASING);
    match(LPAREN);
    const int32_t factor = integerLiteral();
    match(RPAREN);
    if (storing()) scene->antialiasing = factor;
}

// sectionStatement: "section" '(' a ',' b ',' c ',' d ')'
// The plane (a, b, c) . x = d; nothing turns it off again during the run.
void FractalParser::sectionStatement() {
    match(KW_SECTION);
    double v[4];
    argumentList(v, 4, 4);
    if (!storing()) return;
    scene->section = true;
    scene->sectionNormal = Point3{v[0], v[1], v[2]};
    scene->sectionOffset = v[3];
}

// randomizeStatement: "randomize" '(' expression ')'
// Seeds the generator of "rnd": the state becomes the first 40 binary
// digits of the fraction, with the lowest bit set when the low 20 are all
// zero (0.5 and the like would otherwise repeat one value).
void FractalParser::randomizeStatement() {
    const std::string keyword = LT(1)->getText();
    match(KW_RANDOMIZE);
    double x = 0.0;
    argumentList(&x, 1, 1);
    if (skipping()) return;
    seedFromFraction(randomSource(), x);
    reportSeed(diagnostics().out(), keyword, x);
}

// randStateStatement: "randState" '(' expression ')'
// Seeds the scene's generator (random choice and random groups).
void FractalParser::randStateStatement() {
    const std::string keyword = LT(1)->getText();
    match(KW_RAND_STATE);
    double x = 0.0;
    argumentList(&x, 1, 1);
    if (!storing()) return;
    seedFromFraction(scene->random, x);
    reportSeed(diagnostics().out(), keyword, x);
}
