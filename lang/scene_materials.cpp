// The colour argument and the material list.
#include "lang/scene_rules.h"

#include <antlr/SemanticException.hpp>

#include "lang/scene_messages.h"
#include "lang/token_tables.h"

// Reads one to four arguments: one gives a grey (0.3 gives (0.3, 0.3, 0.3)), three give red, green
// and blue, and four scale those three by the fourth, so (0.5, 1, 0.2, 0.5) gives (0.25, 0.5,
// 0.1).
Colour colourArgument(FractalParser& parser) {
    const antlr::RefToken open = parser.LT(1);
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    const int count = parser.argumentList(v, 1, 4);
    switch (count) {
    case 1:
        return Colour{v[0], v[0], v[0]};
    case 3:
        return Colour{v[0], v[1], v[2]};
    case 4:
        return Colour{v[0] * v[3], v[1] * v[3], v[2] * v[3]};
    default:
        // Only a count of 2 lands here, because argumentList already holds the count between 1 and
        // 4; the error points at the token that opened the arguments.
        parser.semanticError(scenemsg::kWrongColourArguments, open);
    }
}

bool isMaterialKeyword(int type) { return tokentables::hasRole(type, kwrole::kMaterial); }

// materialItem: ("color" | "diffuse" | "specular" | "ambient" | "metal" | "metall") colour
//             | ("reflection" | "power" | "weight") '(' expression ')'
//             | "shininess" numberLiteral
void materialList(FractalParser& parser, Material* material) {
    // A scratch record takes the items while the list is only parsed.
    Material ignored;
    Material& m = material != nullptr ? *material : ignored;
    // Items come in any order and may repeat, and a later one overwrites an earlier one; the loop
    // ends at the first token without the material role.
    while (isMaterialKeyword(parser.LA(1))) {
        const int item = parser.LA(1);
        parser.consume();
        double value = 0.0;
        switch (item) {
        case FractalParser::KW_COLOR: {
            const Colour c = colourArgument(parser);
            // "color" also sets the ambient colour, unlike the light statement's "color", which
            // sets only diffuse and specular.
            m.diffuse = m.specular = m.ambient = c;
            break;
        }
        case FractalParser::KW_DIFFUSE:
            m.diffuse = colourArgument(parser);
            break;
        case FractalParser::KW_SPECULAR:
            m.specular = colourArgument(parser);
            break;
        case FractalParser::KW_AMBIENT:
            m.ambient = colourArgument(parser);
            break;
        case FractalParser::KW_METAL:
        case FractalParser::KW_METALL: {
            const Colour c = colourArgument(parser);
            m.diffuse = m.specular = c;
            // A metal reflects no ambient light of its own colour: ambient goes back to a
            // default-built Colour, whatever an earlier item put there.
            m.ambient = Colour{};
            break;
        }
        case FractalParser::KW_SHININESS:
            m.shininess = parser.numberLiteral();
            break;
        case FractalParser::KW_REFLECTION:
            parser.argumentList(&value, 1, 1);
            m.reflection = value;
            break;
        case FractalParser::KW_TINT_MIX:
            parser.argumentList(&value, 1, 1);
            m.tintMix = value;
            break;
        case FractalParser::KW_POWER:
            parser.argumentList(&value, 1, 1);
            m.power = value;
            break;
        // Every material keyword not named in the cases above is read as "weight".
        default:  // "weight"
            parser.argumentList(&value, 1, 1);
            m.weight = value;
            break;
        }
    }
}
