// Light sources, the ambient light, the background and reflected misses.
#include <cmath>

#include "engine/digraph.h"
#include "engine/light.h"
#include "lang/fractal_parser.h"
#include "lang/scene_messages.h"
#include "lang/token_tables.h"
#include "lang/scene_rules.h"

namespace {

bool isLightItem(int type) { return tokentables::hasRole(type, kwrole::kLight); }

}  // namespace

// lightStatement: "light" lightItem { lightItem }
// Items come in any order and may repeat; a later one overwrites an earlier
// one. Errors are reported at the first item.
void FractalParser::lightStatement() {
    match(KW_LIGHT);
    const antlr::RefToken firstItem = LT(1);
    Light light;
    bool positionGiven = false;
    bool directionGiven = false;
    bool colourGiven = false;
    int items = 0;

    while (isLightItem(LA(1))) {
        const int item = LA(1);
        consume();
        ++items;
        double v[3] = {0.0, 0.0, 0.0};
        switch (item) {
        case KW_POSITION:
            argumentList(v, 3, 3);
            light.position = Point3{v[0], v[1], v[2]};
            positionGiven = true;
            break;
        case KW_DIRECTION:
            argumentList(v, 3, 3);
            light.direction = Point3{v[0], v[1], v[2]};
            directionGiven = true;
            break;
        case KW_ATTENUATION:
            argumentList(v, 3, 3);
            for (int i = 0; i < 3; ++i) light.attenuation[i] = v[i];
            break;
        case KW_COLOR:
            light.diffuse = light.specular = colourArgument(*this);
            colourGiven = true;
            break;
        case KW_DIFFUSE:
            light.diffuse = colourArgument(*this);
            colourGiven = true;
            break;
        case KW_SPECULAR:
            light.specular = colourArgument(*this);
            colourGiven = true;
            break;
        case KW_SPOT_ANGLES: {
            argumentList(v, 2, 2);
            const double k = angleFactor();  // the angle mode at this moment
            light.spotCos1 = std::cos(v[0] * k);
            light.spotCos2 = std::cos(v[1] * k);
            break;
        }
        case KW_BEAM_DISTRIBUTION:
            argumentList(v, 1, 1);
            light.beamDistribution = v[0];
            break;
        case KW_SHADOWS:
            argumentList(v, 1, 1);
            light.shadows = v[0];
            break;
        case KW_RADIUS: {  // a light of this size casts soft shadows; 0 or less is a point
            const antlr::RefToken open = LT(1);
            // The second value: shadow rays from each subpixel to the disc.
            const int count = argumentList(v, 1, 2);
            if (count == 2 && !(v[1] >= 1.0 && v[1] <= 1024.0 && v[1] == std::floor(v[1])))
                semanticError(scenemsg::kShadowRays, open);
            light.radius = v[0] > 0.0 ? v[0] : 0.0;
            light.shadowRays = count == 2 ? static_cast<int32_t>(v[1]) : 1;
            break;
        }
        default:  // "attachment"; NaN counts as non-zero
            argumentList(v, 1, 1);
            light.attachment = v[0] != 0.0 ? 1 : 0;
            break;
        }
    }
    if (items == 0) unexpectedToken();
    if (!storing()) return;

    if (positionGiven && directionGiven) {
        light.kind = kSpotLight;
    } else if (positionGiven) {
        light.kind = kPointLight;
    } else {
        light.kind = kDirectionalLight;
    }
    if (!colourGiven) semanticError(scenemsg::kColorRequired, firstItem);
    if (!positionGiven && !directionGiven) semanticError(scenemsg::kPositionOrDirectionRequired, firstItem);
    scene->lights.push_back(light);
    lightsSeen = true;
}

// ambientStatement: "ambient" colour
void FractalParser::ambientStatement() {
    match(KW_AMBIENT);
    const Colour c = colourArgument(*this);
    if (storing()) scene->ambient = c;
}

// backgroundStatement: "background" colour
void FractalParser::backgroundStatement() {
    match(KW_BACKGROUND);
    const Colour c = colourArgument(*this);
    if (storing()) scene->background = c;
}

// reflectBackgroundStatement: "reflect_background" '(' expression ')'
void FractalParser::reflectBackgroundStatement() {
    match(KW_REFLECT_BACKGROUND);
    double value = 0.0;
    argumentList(&value, 1, 1);
    if (storing()) scene->reflectBackground = value != 0.0 ? 1 : 0;
}

// fogStatement: "fog" '(' distance [ ',' r ',' g ',' b ] ')'
// Hits fade towards the fog colour (the background when none is given) by
// 1 - exp(-d / distance) over a ray path of length d; a distance of 0 takes
// the fog away. The frame build refuses values no fog can be made of.
void FractalParser::fogStatement() {
    match(KW_FOG);
    const antlr::RefToken open = LT(1);
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    const int count = argumentList(v, 1, 4);
    if (count == 2 || count == 3) semanticError(scenemsg::kFogArguments, open);
    if (!storing()) return;
    scene->fogDistance = v[0];
    scene->fogHasColour = count == 4;
    scene->fogColour = Colour{v[1], v[2], v[3]};
}

// occlusionStatement: "occlusion" '(' strength ',' distance [ ',' rays ] ')'
// The ambient light at a hit is darkened by strength times the share of
// the hemisphere over it that pieces within distance block; rays sets how
// many directions estimate it. A strength or distance of 0 or less turns
// it off.
void FractalParser::occlusionStatement() {
    match(KW_OCCLUSION);
    const antlr::RefToken open = LT(1);
    double v[3] = {0.0, 0.0, 0.0};
    const int count = argumentList(v, 2, 3);
    if (count == 3 && !(v[2] >= 1.0 && v[2] <= 1024.0)) semanticError(scenemsg::kOcclusionRays, open);
    if (!storing()) return;
    const bool on = v[0] > 0.0 && v[1] > 0.0;
    scene->occlusionStrength = on ? v[0] : 0.0;
    scene->occlusionDistance = on ? v[1] : 0.0;
    scene->occlusionRays = count == 3 ? static_cast<int>(v[2]) : Scene::kDefaultOcclusionRays;
}

// clearLightsStatement: "clear_lights" '(' ')'
// The lights flag stays set: the script did describe lights.
void FractalParser::clearLightsStatement() {
    match(KW_CLEAR_LIGHTS);
    double none = 0.0;
    argumentList(&none, 0, 0);
    if (storing()) scene->lights.clear();
}
