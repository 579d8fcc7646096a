// Sets, set expressions and the "set", "build" and "clearSets" statements.
//
// A set expression builds the scene while it is parsed. Every construct is
// evaluated against a containing set S and gives S its subsets: a set name N
// gives S -> N; a map element gives S -> T with a fresh set T at the end of
// the map's chain; a parenthesised term gives S -> P with a fresh set P that
// contains what the parentheses hold. A term after a map is evaluated
// against the chain end of S, so `m1 m2 N` becomes S -> T1 -> T2 -> N and
// means m1(m2(N)).
#include <antlr/NoViableAltException.hpp>

#include "engine/digraph.h"
#include "engine/map_op.h"
#include "lang/fractal_parser.h"
#include "lang/scene_messages.h"
#include "lang/scene_rules.h"

struct FractalParser::SetValue {
    // While skipping, names are not looked up, so a name's kind is unknown;
    // it is then allowed to go on like a map, which keeps every valid script
    // parsing the same way in both modes.
    enum class Kind { Map, Set, Undetermined };

    Kind kind = Kind::Undetermined;
    // The set-name table entry an assignment would bind: only a lone set
    // name, possibly parenthesised, has one. Entries of a std::map never move.
    Set** slot = nullptr;
};

namespace {

using Kind = FractalParser::SetValue::Kind;

bool canStartSetTerm(int type) {
    return type == FractalParser::LPAREN || type == FractalParser::IDENT ||
           FractalParser::canStartMapElement(type);
}

bool canFollowParenthesis(int type) {
    switch (type) {
    case FractalParser::LPAREN:
    case FractalParser::RPAREN:
    case FractalParser::SEMI:
    case FractalParser::LCURLY:
    case FractalParser::ASSIGN:
    case FractalParser::PLUS_ASSIGN:
    case FractalParser::PLUS:
    case FractalParser::STAR:
    case FractalParser::BAR:
    case FractalParser::PERCENT:
    case FractalParser::KW_TINT:
    case FractalParser::IDENT:
        return true;
    default:
        return FractalParser::canStartMapElement(type);
    }
}

// Follows the newest subset from set to set until a set without subsets.
// Map chains always end in a fresh empty set, so the walk is short.
Set* chainEnd(Set* set) {
    while (set->subsets != nullptr) set = set->subsets->target;
    return set;
}

// A map term: S -> T through the interned record, T a fresh set that bears
// the name of the set being defined.
void attachMap(Digraph& scene, Set* container, int mapIndex, const std::string& name) {
    Set* end = scene.newSet();
    end->name = name;
    scene.addSubset(container, end)->mapIndex = mapIndex;
}

}  // namespace

// setTerm: '(' setAssignment ')' [ '%' integerLiteral ]
//        | identifier { '[' expression ']' }
//        | mapElement
// Without a containing set only a name is allowed, and it adds no subset.
FractalParser::SetValue FractalParser::setTerm(bool contained, Set* container) {
    NestingGuard guard(*this);
    SetValue value;
    const int type = LA(1);

    if (type == LPAREN) {
        if (!contained) unexpectedToken();
        consume();
        Set* inner = nullptr;
        if (storing()) {
            inner = scene->newSet();
            inner->name = definedSetName;
            scene->addSubset(container, inner);
        }
        value = setAssignment(true, inner);
        match(RPAREN);
        if (!canFollowParenthesis(LA(1))) unexpectedToken();
        if (testNext(PERCENT)) {
            const int32_t count = integerLiteral();
            if (storing()) inner->chooseCount = count;
        }
        return value;
    }

    if (type == IDENT) {
        const antlr::RefToken identifier = LT(1);
        std::string name = identifier->getText();
        consume();
        while (testNext(LBRACKET)) {
            const double index = expression();
            match(RBRACKET);
            appendIndex(name, index);
        }
        if (!storing()) return value;

        // A variable is a uniform scale by its value.
        auto variable = variables.find(name);
        if (variable != variables.end()) {
            if (!contained) semanticError(scenemsg::variableAsSetLvalue(name), identifier);
            const double factor = variable->second.realValue();
            MapOp op;
            op.argCount = 1;
            if (factor != 1.0) {
                op.code = kOpScale;
                op.params[0] = op.params[1] = op.params[2] = factor;
            }
            attachMap(*scene, container, scene->addMapOp(op), definedSetName);
            value.kind = Kind::Map;
            return value;
        }

        auto entry = setNames.find(name);
        if (entry == setNames.end()) {
            entry = setNames.emplace(name, scene->newSet()).first;
            // The engine names the set in its messages.
            entry->second->name = name;
        }
        if (contained) scene->addSubset(container, entry->second);
        value.kind = Kind::Set;
        value.slot = &entry->second;
        return value;
    }

    if (canStartMapElement(type)) {
        if (!contained) unexpectedToken();
        const int index = mapElement();
        if (storing()) attachMap(*scene, container, index, definedSetName);
        value.kind = Kind::Map;
        return value;
    }

    unexpectedToken();
}

// setProduct: setTerm { [ '*' ] setTerm }
//             { '{' expression '}' | '|' integerLiteral | "tint" '(' r ',' g ',' b ')' }
// A further term follows only a map. The suffixes set the choice weight,
// the random group and the tint of the newest subset of the set the last
// term was evaluated against; the last of each sort wins.
FractalParser::SetValue FractalParser::setProduct(bool contained, Set* container) {
    SetValue value = setTerm(contained, container);
    if (!contained) return value;

    Set* lastOwner = container;
    bool several = false;
    while (value.kind != Kind::Set) {
        if (!testNext(STAR) && !canStartSetTerm(LA(1))) break;
        lastOwner = storing() ? chainEnd(container) : nullptr;
        value = setTerm(true, lastOwner);
        several = true;
    }
    if (several) value.slot = nullptr;

    for (;;) {
        if (testNext(LCURLY)) {
            const double weight = expression();
            match(RCURLY);
            if (storing()) lastOwner->subsets->choiceWeight = weight;
        } else if (testNext(BAR)) {
            const int32_t group = integerLiteral();
            if (storing()) lastOwner->subsets->randomGroup = group;
        } else if (LA(1) == KW_TINT) {
            consume();
            double c[3] = {0.0, 0.0, 0.0};
            argumentList(c, 3, 3);
            if (storing()) {
                lastOwner->subsets->tint = Colour{c[0], c[1], c[2]};
                lastOwner->subsets->tinted = true;
            }
        } else {
            return value;
        }
    }
}

// setSum: setProduct { '+' setProduct }
// All products are of one kind. The branches of a sum of maps are joined so
// that they end in one set: whatever follows the sum in a product, as A in
// `(m1 + m2) A`, is attached there once and reached by every branch.
FractalParser::SetValue FractalParser::setSum(bool contained, Set* container) {
    SetValue value = setProduct(contained, container);
    const Kind kind = value.kind;
    Set* joinedEnd = nullptr;
    while (LA(1) == PLUS) {
        const antlr::RefToken plus = LT(1);
        if (storing() && kind == Kind::Map && joinedEnd == nullptr) joinedEnd = chainEnd(container);
        consume();
        const SetValue next = setProduct(contained, container);
        value.slot = nullptr;
        if (!storing()) continue;
        if (next.kind != kind) semanticError(scenemsg::kMapAddedToSet, plus);
        if (kind == Kind::Map) {
            Set* end = chainEnd(container);
            scene->addSubset(joinedEnd, end);
            joinedEnd = end;
        }
    }
    return value;
}

// setAssignment: setSum [ ( '=' | '+=' ) setAssignment ]
// The left side must be a lone set name. "=" defines a set that has no
// subsets yet; "+=" rebinds the name to a new set made of the old one and
// the right side, so sets that referred to the old one do not see the
// addition. An assignment inside a containing set gives that set the named
// set as well.
FractalParser::SetValue FractalParser::setAssignment(bool contained, Set* container) {
    NestingGuard guard(*this);
    const antlr::RefToken first = LT(1);
    SetValue left = setSum(contained, container);
    const int op = LA(1);
    if (op != ASSIGN && op != PLUS_ASSIGN) {
        if (op != RPAREN && op != SEMI) unexpectedToken();
        return left;
    }
    consume();

    SetValue result;
    result.kind = Kind::Set;
    if (!storing()) {
        setAssignment(true, nullptr);
        return result;
    }
    if (left.slot == nullptr) semanticError(scenemsg::kNotSetLvalue, first);
    Set* named = *left.slot;
    Set* receiver = named;
    if (op == ASSIGN) {
        if (named->subsets != nullptr) semanticError(scenemsg::kSetRedefinition, first);
    } else {
        if (named->subsets == nullptr) semanticError(scenemsg::kPlusAssignUndefined, first);
        receiver = scene->newSet();
        receiver->name = named->name;
        scene->addSubset(receiver, named);
    }
    if (contained) scene->addSubset(container, receiver);

    // The sets the right side makes are parts of the named one: the
    // engine's messages call them by its name.
    const antlr::RefToken rightFirst = LT(1);
    const std::string outerName = definedSetName;
    definedSetName = named->name;
    const SetValue right = setAssignment(true, receiver);
    definedSetName = outerName;
    if (right.kind == Kind::Map) semanticError(scenemsg::kWrongSetExpression, rightFirst);
    *left.slot = receiver;
    return result;
}

void FractalParser::setStatementEnd() {
    if (LA(1) != SEMI) match(SEMI);
    const int next = LA(2);
    if (canStartStatement(next) || next == RCURLY || next == KW_ELSE || next == END_OF_FILE) return;
    throw antlr::NoViableAltException(LT(2), getFilename());
}

// setStatement: "set" setAssignment
// `set A;` only enters the name.
void FractalParser::setStatement() {
    sceneStatementsSeen = true;
    const antlr::RefToken keyword = LT(1);
    match(KW_SET);
    const SetValue value = setAssignment(false, nullptr);
    if (storing() && value.kind == Kind::Map) semanticError(scenemsg::kWrongSetExpression, keyword);
    setStatementEnd();
}

// buildStatement: "build" setAssignment [ ';' materialList ]
// Adds one subset R to the build root; the picture is the union of all
// builds. R is drawn with the default material unless a material list
// follows the ';', which gives R a material of its own.
void FractalParser::buildStatement() {
    sceneStatementsSeen = true;
    const antlr::RefToken keyword = LT(1);
    match(KW_BUILD);
    Set* picture = nullptr;
    Digraph::Subset* rootSubset = nullptr;
    if (storing()) {
        picture = scene->newSet();
        rootSubset = scene->addSubset(scene->buildRoot(), picture);
        rootSubset->material = scene->defaultMaterial();
    }
    const SetValue value = setAssignment(true, picture);
    if (storing() && value.kind == Kind::Map) semanticError(scenemsg::kWrongSetExpression, keyword);

    if (LA(1) == SEMI && isMaterialKeyword(LA(2))) {
        consume();
        Material* material = nullptr;
        if (storing()) {
            material = scene->addMaterial();
            rootSubset->material = material;
        }
        materialList(*this, material);
        return;
    }
    setStatementEnd();
}

// clearSetsStatement: "clearSets"
// Empties the scene graph, the MapOp table and the set names; lights,
// materials, the camera and the settings stay.
void FractalParser::clearSetsStatement() {
    sceneStatementsSeen = true;
    match(KW_CLEAR_SETS);
    if (!storing()) return;
    scene->clearSets();
    scene->mapOps.clear();
    setNames.clear();
}
