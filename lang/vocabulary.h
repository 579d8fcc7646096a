// The keywords of the scene language, each written once: its token name,
// token number, text, the places of the grammar it takes, and whether it is
// written with '(' after it. The token numbers, the display names, the
// scanner's literal table, the statement and item tests of the parser, the
// hints and the camera statement's textual scan are all read from here, so
// a new keyword is one row below plus its grammar rule.
//
// Row: X(NAME, number, "text", roles, parenthesis)
//   NAME         the token is FractalParserTokenTypes::KW_NAME
//   number       its token type; fixed once given, since messages and
//                tests show it. Numbers no token takes are allowed (they
//                display as "<unused>"); two tokens with one number are not.
//   roles        a combination of the kwrole flags below, or kNone
//   parenthesis  kCall when the keyword is written with '(' after it,
//                kBare when it never is (a hint never proposes it for a
//                word before '(')
#pragma once

namespace kwrole {
// Each role flag is one bit, so a row's roles are the bitwise OR of its flags: position's kCamera
// | kLight is 2 | 4 = 6, and weight's kMap | kMaterial is 16 | 8 = 24. A test for one role masks
// the field, as in roles & kwrole::kMap, which is non-zero exactly when the row has that flag.
enum : unsigned {
    // Zero: a row with kNone takes no grammar place through its roles, as "else", "degree",
    // "radian" and "tint" show, though the scanner still knows them as keywords.
    kNone = 0,
    // Rows with this flag are the ones a statement may begin with; ambient also carries kMaterial,
    // so its roles are 1 | 8 = 9.
    kStatement = 1u << 0,  // starts a statement
    kCamera = 1u << 1,     // an item of the camera statement
    kLight = 1u << 2,      // an item of the light statement
    kMaterial = 1u << 3,   // an item of a material list
    // Value 16; in the table the map rows are those numbered 48 to 60, and weight is also a
    // material item.
    kMap = 1u << 4,        // a map element
    // Value 32. True and false carry kValue alone, while every built-in function and constant
    // pairs it with kFunction, giving 32 | 64 = 96.
    kValue = 1u << 5,      // starts an expression
    // Bit 6 is the highest flag, so all seven together make 127.
    kFunction = 1u << 6,   // a built-in function or constant (with kValue)
};
// A plain enum, so kCall is 0 and kBare 1; the row macro reaches it by putting kwrole:: before the
// word written in the row.
enum Parenthesis { kCall, kBare };
}  // namespace kwrole

// Each row is X applied to five arguments with nothing between rows, so the macro given as X must
// write its own separator; VORN_KEYWORD_ROW below ends every entry with a comma. The rows run in
// ascending token number, but nothing in this header relies on that order. The numbers skip ranges
// such as 6 to 10, 38 to 47 and 80 to 102, which no row takes.
#define VORN_KEYWORDS(X)                                                                   \
    X(SAVE_FRAME, 4, "save_frame", kStatement, kCall)                                      \
    X(FPS, 5, "fps", kStatement, kCall)                                                    \
    X(IF, 11, "if", kStatement, kCall)                                                     \
    X(ELSE, 12, "else", kNone, kBare)                                                      \
    X(FOR, 13, "for", kStatement, kCall)                                                   \
    X(WHILE, 14, "while", kStatement, kCall)                                               \
    X(DO, 15, "do", kStatement, kBare)                                                     \
    X(ECHO, 16, "echo", kStatement, kBare)                                                 \
    X(RANDOMIZE, 20, "randomize", kStatement, kCall)                                       \
    X(RAND_STATE, 21, "randState", kStatement, kCall)                                      \
    X(PRECISION, 22, "precision", kStatement, kCall)                                       \
    X(ANGLES, 23, "angles", kStatement, kBare)                                             \
    X(DEGREE, 24, "degree", kNone, kBare)                                                  \
    X(RADIAN, 25, "radian", kNone, kBare)                                                  \
    X(TRACING_DEPTH, 26, "tracing_depth", kStatement, kCall)                               \
    X(ANTIALIASING, 27, "antialiasing", kStatement, kCall)                                 \
    X(SECTION, 28, "section", kStatement, kCall)                                           \
    X(CAMERA, 29, "camera", kStatement, kBare)                                             \
    X(POSITION, 30, "position", kCamera | kLight, kCall)                                   \
    X(DIRECTION, 31, "direction", kCamera | kLight, kCall)                                 \
    X(VERTICAL, 32, "vertical", kCamera, kCall)                                            \
    X(FOV, 33, "fov", kCamera, kCall)                                                      \
    X(STEREO, 34, "stereo", kCamera, kCall)                                                \
    X(BUILD, 35, "build", kStatement, kBare)                                               \
    X(SET, 36, "set", kStatement, kBare)                                                   \
    X(CLEAR_SETS, 37, "clearSets", kStatement, kBare)                                      \
    X(ID, 48, "id", kMap, kCall)                                                           \
    X(SCALE, 49, "scale", kMap, kCall)                                                     \
    X(TRANSLATE, 50, "translate", kMap, kCall)                                             \
    X(ROTATE, 51, "rotate", kMap, kCall)                                                   \
    X(REFLECT, 52, "reflect", kMap, kCall)                                                 \
    X(STRETCH, 53, "stretch", kMap, kCall)                                                 \
    X(INVERSE, 54, "inverse", kMap, kCall)                                                 \
    X(MATRIX, 55, "matrix", kMap, kCall)                                                   \
    X(AFFINE2D, 56, "affine2d", kMap, kCall)                                               \
    X(ROTATE_V, 57, "rotate_v", kMap, kCall)                                               \
    X(WEIGHT, 58, "weight", kMap | kMaterial, kCall)                                       \
    X(BOUND, 59, "bound", kMap, kCall)                                                     \
    X(EMPTY, 60, "empty", kMap, kCall)                                                     \
    X(COLOR, 62, "color", kLight | kMaterial, kCall)                                       \
    X(DIFFUSE, 63, "diffuse", kLight | kMaterial, kCall)                                   \
    X(SPECULAR, 64, "specular", kLight | kMaterial, kCall)                                 \
    X(AMBIENT, 65, "ambient", kStatement | kMaterial, kCall)                               \
    X(METALL, 66, "metall", kMaterial, kCall)                                              \
    X(METAL, 67, "metal", kMaterial, kCall)                                                \
    X(SHININESS, 68, "shininess", kMaterial, kBare)                                        \
    X(REFLECTION, 69, "reflection", kMaterial, kCall)                                      \
    X(POWER, 70, "power", kMaterial, kCall)                                                \
    X(LIGHT, 71, "light", kStatement, kBare)                                               \
    X(ATTENUATION, 72, "attenuation", kLight, kCall)                                       \
    X(SPOT_ANGLES, 73, "spot_angles", kLight, kCall)                                       \
    X(BEAM_DISTRIBUTION, 74, "beam_distribution", kLight, kCall)                           \
    X(SHADOWS, 75, "shadows", kLight, kCall)                                               \
    X(ATTACHMENT, 76, "attachment", kLight, kCall)                                         \
    X(BACKGROUND, 77, "background", kStatement, kCall)                                     \
    X(REFLECT_BACKGROUND, 78, "reflect_background", kStatement, kCall)                     \
    X(CLEAR_LIGHTS, 79, "clear_lights", kStatement, kCall)                                 \
    X(TRUE, 103, "true", kValue, kBare)                                                    \
    X(FALSE, 104, "false", kValue, kBare)                                                  \
    X(SIN, 105, "sin", kValue | kFunction, kCall)                                          \
    X(COS, 106, "cos", kValue | kFunction, kCall)                                          \
    X(TAN, 107, "tan", kValue | kFunction, kCall)                                          \
    X(ATAN, 108, "atan", kValue | kFunction, kCall)                                        \
    X(ATAN2, 109, "atan2", kValue | kFunction, kCall)                                      \
    X(ARG, 110, "arg", kValue | kFunction, kCall)                                          \
    X(LN, 111, "ln", kValue | kFunction, kCall)                                            \
    X(LOG, 112, "log", kValue | kFunction, kCall)                                          \
    X(EXP, 113, "exp", kValue | kFunction, kCall)                                          \
    X(SQRT, 114, "sqrt", kValue | kFunction, kCall)                                        \
    X(ABS, 115, "abs", kValue | kFunction, kCall)                                          \
    X(RND, 116, "rnd", kValue | kFunction, kCall)                                          \
    X(SIGN, 117, "sign", kValue | kFunction, kCall)                                        \
    X(MAX, 118, "max", kValue | kFunction, kCall)                                          \
    X(MIN, 119, "min", kValue | kFunction, kCall)                                          \
    X(INT, 120, "int", kValue | kFunction, kCall)                                          \
    X(PI, 121, "PI", kValue | kFunction, kBare)                                            \
    X(E, 122, "E", kValue | kFunction, kBare)                                              \
    X(FOCUS, 140, "focus", kCamera, kCall)                                                 \
    X(FOG, 141, "fog", kStatement, kCall)                                                  \
    X(TINT, 142, "tint", kNone, kCall)                                                     \
    X(TINT_MIX, 143, "tint_mix", kMaterial, kCall)                                         \
    X(OCCLUSION, 144, "occlusion", kStatement, kCall)                                      \
    X(RADIUS, 145, "radius", kLight, kCall)                                                \
    X(SPLINE, 146, "spline", kValue | kFunction, kCall)                                    \
    X(SPLINE_LOOP, 147, "spline_loop", kValue | kFunction, kCall)                          \
    X(EASE, 148, "ease", kValue | kFunction, kCall)                                        \
    X(EASE_IN, 149, "ease_in", kValue | kFunction, kCall)                                  \
    X(EASE_OUT, 150, "ease_out", kValue | kFunction, kCall)                                \
    X(LERP, 151, "lerp", kValue | kFunction, kCall)                                        \
    X(CLAMP, 152, "clamp", kValue | kFunction, kCall)                                      \
    X(LOOK_AT, 153, "look_at", kCamera, kCall)                                             \
    X(BREAK, 154, "break", kStatement, kBare)                                              \
    X(CONTINUE, 155, "continue", kStatement, kBare)                                        \
    X(INCLUDE, 156, "include", kStatement, kBare)                                          \
    X(SHUTTER, 157, "shutter", kStatement, kCall)

namespace vocabulary {

// One row of the table in the form the program reads: the token name is dropped, and the fields
// come in a different order from the row's arguments.
struct Keyword {
    // A string literal from the row, so it lives for the whole program.
    const char* text;
    // The token number, which is the row's second argument.
    int type;
    // The OR of the row's kwrole flags; 0 for kNone.
    unsigned roles;
    // kCall or kBare, as written in the row.
    kwrole::Parenthesis parenthesis;
};

// The row's name is not used here. The roles expression goes into a lambda that is called at once.
// Inside it, using namespace kwrole lets a row write kCamera | kLight without the prefix, while
// the rest of the header keeps the namespace closed. unsigned(...) makes a lone flag such as kNone
// return the same type as a combination. A lambda is constexpr when it can be, so the table stays
// a constant expression.
#define VORN_KEYWORD_ROW(name, number, text, roles, parenthesis) \
    Keyword{text, number, [] { using namespace kwrole; return unsigned(roles); }(), kwrole::parenthesis},
// The rows expand in table order, each followed by a comma, which a braced initializer also
// accepts after its last element. Because the array is inline constexpr, every file that includes
// the header shares one array.
inline constexpr Keyword kKeywords[] = {VORN_KEYWORDS(VORN_KEYWORD_ROW)};
#undef VORN_KEYWORD_ROW

// The row count, taken as the array's byte size divided by one entry's size. It counts rows, not
// token numbers, so gaps in the numbering do not enter it.
inline constexpr int kKeywordCount = sizeof(kKeywords) / sizeof(kKeywords[0]);

// The highest keyword token number.
constexpr int lastKeywordType() {
    // Starts at 0, below every token number in the table, so the first row always replaces it.
    int last = 0;
    // A linear scan for the largest type, so the rows need not be sorted; for the table as it
    // stands the result is 157, the number of shutter. Because the function is constexpr, it can
    // be evaluated at compile time.
    for (const Keyword& keyword : kKeywords) last = keyword.type > last ? keyword.type : last;
    return last;
}

}  // namespace vocabulary
