// Map elements: one elementary transform, written as a map keyword with its
// arguments or as a bare number (a uniform scale). Each becomes a MapOp
// record interned in the scene's MapOp table.
#include <cstdlib>

#include "engine/digraph.h"
#include "engine/map_op.h"
#include "lang/fractal_parser.h"
#include "lang/scene_messages.h"
#include "lang/token_tables.h"

namespace {

// The op code of a map keyword. The codes do not follow the token numbers:
// "reflect" is 6 after "stretch" and "inverse", "empty" is 11 before "bound".
MapOpCode opCodeOf(int keyword) {
    switch (keyword) {
    case FractalParser::KW_SCALE:
        return kOpScale;
    case FractalParser::KW_TRANSLATE:
        return kOpTranslate;
    case FractalParser::KW_ROTATE:
        return kOpRotate;
    case FractalParser::KW_REFLECT:
        return kOpReflect;
    case FractalParser::KW_STRETCH:
        return kOpStretch;
    case FractalParser::KW_INVERSE:
        return kOpInverse;
    case FractalParser::KW_MATRIX:
        return kOpMatrix;
    case FractalParser::KW_AFFINE2D:
        return kOpAffine2d;
    case FractalParser::KW_ROTATE_V:
        return kOpRotateV;
    case FractalParser::KW_WEIGHT:
        return kOpWeight;
    case FractalParser::KW_BOUND:
        return kOpBound;
    case FractalParser::KW_EMPTY:
        return kOpEmpty;
    default:  // "id"
        return kOpId;
    }
}

// Fills the record's parameters from the count written; false when that
// count is not one the op accepts.
bool applyDefaults(MapOp& op, const double* args, int count) {
    const int parameters = mapOpParamCount(op.code);
    for (int i = 0; i < count && i < parameters; ++i) op.params[i] = args[i];
    switch (op.code) {
    case kOpScale:
        if (count == 1) {
            if (args[0] == 1.0) {
                op = MapOp();
                op.argCount = 1;
                return true;
            }
            op.params[1] = op.params[2] = args[0];
            return true;
        }
        return count == 3;
    case kOpRotate:
        if (count == 1) {
            // About the z axis: (0, 0, 1, angle, 1, 1).
            op.params[0] = 0.0;
            op.params[1] = 0.0;
            op.params[2] = 1.0;
            op.params[3] = args[0];
        }
        if (count == 1 || count == 4) {
            op.params[4] = 1.0;
            op.params[5] = 1.0;
            return true;
        }
        return count == 6;
    case kOpTranslate:
        return count == 2 || count == 3;  // the third parameter stays 0
    case kOpInverse:
        if (count == 0) {
            op.params[3] = 1.0;  // the unit sphere about the origin
            return true;
        }
        return count == 4;
    default:
        return count == parameters;
    }
}

// Which digraph an element needs, from the count as written.
int mapClassOf(int keyword, int count) {
    switch (keyword) {
    case FractalParser::KW_SCALE:
        return count == 3 ? FractalParser::kAffineOnly : FractalParser::kEitherKind;
    case FractalParser::KW_ROTATE:
        return count == 6 ? FractalParser::kAffineOnly : FractalParser::kEitherKind;
    case FractalParser::KW_MATRIX:
    case FractalParser::KW_AFFINE2D:
        return FractalParser::kAffineOnly;
    case FractalParser::KW_STRETCH:
    case FractalParser::KW_INVERSE:
        return FractalParser::kMoebiusOnly;
    default:
        return FractalParser::kEitherKind;
    }
}

}  // namespace

bool FractalParser::canStartMapElement(int type) {
    return type == INTEGER || type == DOUBLE || tokentables::hasRole(type, kwrole::kMap);
}

// mapElement: numberLiteral | map-keyword argumentList
int FractalParser::mapElement() {
    const bool store = !detectionMode && storing();

    if (LA(1) == INTEGER || LA(1) == DOUBLE) {
        // A bare number is a uniform scale; exactly 1 is the identity.
        if (!store) {
            consume();
            return FractalParser::kEitherKind;
        }
        const double v = std::strtod(LT(1)->getText().c_str(), nullptr);
        MapOp op;
        op.argCount = 1;
        if (v != 1.0) {
            op.code = kOpScale;
            op.params[0] = op.params[1] = op.params[2] = v;
        }
        const int index = scene->addMapOp(op);
        consume();
        return index;
    }

    if (!canStartMapElement(LA(1))) unexpectedToken();
    const antlr::RefToken keyword = LT(1);
    mapKeyword = keyword;
    consume();

    MapOp op;
    op.code = opCodeOf(keyword->getType());
    double args[9] = {};
    const int count = argumentList(args, 0, mapOpParamCount(op.code));
    op.argCount = count;
    if (!applyDefaults(op, args, count)) semanticError(scenemsg::kWrongMapArguments, keyword);
    if (!store) return mapClassOf(keyword->getType(), count);
    return scene->addMapOp(op);
}
