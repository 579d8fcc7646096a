// The camera statement: it only stores the viewer's values in the scene;
// the view is set up from them when a frame is rendered.
#include "engine/angles.h"
#include "engine/digraph.h"
#include "lang/fractal_parser.h"
#include "lang/scene_messages.h"
#include "lang/token_tables.h"

namespace {

bool isCameraItem(int type) { return tokentables::hasRole(type, kwrole::kCamera); }

}  // namespace

// cameraStatement: "camera" cameraItem { cameraItem }
// where "look_at" '(' x, y, z ')' aims at a point: the direction is the
// point less the position.
// Items come in any order and may repeat; a later one overwrites an earlier
// one. Field of view, stereo and depth of field go back to their defaults
// with every camera statement. The required items are checked while skipping too.
void FractalParser::cameraStatement() {
    cameraSeen = true;
    const bool store = storing();
    if (store) {
        scene->stereo = false;
        scene->fieldOfView = kDefaultFieldOfView;
        scene->focusDistance = 0.0;
        scene->apertureRadius = 0.0;
    }
    const antlr::RefToken keyword = LT(1);
    match(KW_CAMERA);

    bool positionGiven = false;
    bool directionGiven = false;
    bool verticalGiven = false;
    // "look_at" gives the direction as a point to look at; it and
    // "direction" exclude each other.
    antlr::RefToken aim;
    Point3 position;
    Point3 lookAt;
    int items = 0;
    while (isCameraItem(LA(1))) {
        const antlr::RefToken itemToken = LT(1);
        const int item = LA(1);
        consume();
        ++items;
        double v[3] = {0.0, 0.0, 0.0};
        switch (item) {
        case KW_POSITION:
            argumentList(v, 3, 3);
            positionGiven = true;
            position = Point3{v[0], v[1], v[2]};
            if (store) scene->cameraPosition = position;
            break;
        case KW_DIRECTION:
        case KW_LOOK_AT:
            if (aim && aim->getType() != item) semanticError(scenemsg::kLookAtWithDirection, itemToken);
            aim = itemToken;
            argumentList(v, 3, 3);
            directionGiven = true;
            if (item == KW_LOOK_AT) {
                lookAt = Point3{v[0], v[1], v[2]};
            } else if (store) {
                scene->cameraDirection = Point3{v[0], v[1], v[2]};
            }
            if (store) scene->autoDirection = false;
            break;
        case KW_VERTICAL:
            argumentList(v, 3, 3);
            verticalGiven = true;
            if (store) scene->cameraVertical = Point3{v[0], v[1], v[2]};
            break;
        case KW_FOV:
            argumentList(v, 1, 1);
            // Converted once, here: a later "angles" statement does not change it.
            if (store) scene->fieldOfView = scene->radianAngles ? v[0] : v[0] * kRadiansPerDegree;
            break;
        case KW_FOCUS: {  // the sharp plane's distance, the lens radius, the lens points
            const antlr::RefToken open = LT(1);
            const int count = argumentList(v, 2, 3);
            if (count == 3 && !(v[2] >= 1.0 && v[2] <= 1024.0)) semanticError(scenemsg::kFocusSamples, open);
            if (store) {
                scene->focusDistance = v[0];
                scene->apertureRadius = v[1];
                scene->lensSamples = count == 3 ? static_cast<int>(v[2]) : 0;
            }
            break;
        }
        default:  // "stereo": eye distance, then screen distance
            argumentList(v, 2, 2);
            if (store) {
                scene->stereo = true;
                scene->eyeDistance = v[0];
                scene->screenDistance = v[1];
            }
            break;
        }
    }
    if (items == 0) unexpectedToken();
    // Without a direction the view setup aims the camera itself.
    if (store && !directionGiven) scene->autoDirection = true;
    if (!positionGiven) semanticError(scenemsg::kCameraPositionRequired, keyword);
    if (!verticalGiven) semanticError(scenemsg::kCameraVerticalRequired, keyword);
    // The point less the position, whichever item came first.
    if (store && aim && aim->getType() == KW_LOOK_AT)
        scene->cameraDirection = Point3{lookAt.x - position.x, lookAt.y - position.y, lookAt.z - position.z};
}
