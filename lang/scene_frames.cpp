// Frames: "save_frame" renders the scene as one frame of the animation and
// starts an empty scene for the next one; at the end of a script that saved
// no frame, the final checks and the one picture.
#include <iostream>

#include "engine/diagnostics.h"
#include "engine/digraph.h"
#include "lang/check_run.h"
#include "lang/fractal_parser.h"
#include "lang/run_script.h"
#include "lang/scene_messages.h"

bool FractalParser::reportUndefinedSets() {
    bool found = false;
    for (const auto& entry : setNames) {
        if (entry.second->subsets != nullptr) continue;
        diagnostics().errorLine(scenemsg::undefinedSet(entry.first));
        found = true;
    }
    return found;
}

// saveFrameStatement: "save_frame" '(' ')'
// Every failure is reported at the keyword and leaves the scene as it was.
// The camera, the ambient and background colours, the render settings and
// the variables carry over to the next frame; sets, maps, materials, lights
// and set names do not.
void FractalParser::saveFrameStatement() {
    const antlr::RefToken keyword = LT(1);
    match(KW_SAVE_FRAME);
    match(LPAREN);
    match(RPAREN);
    if (skipping()) return;

    const Set* root = scene != nullptr ? scene->buildRoot() : nullptr;
    if (root == nullptr || root->subsets == nullptr) semanticError(scenemsg::kNoSetDefined, keyword);
    if (reportUndefinedSets()) semanticError(scenemsg::kUndefinedSetsFound, keyword);
    if (!cameraSeen) semanticError(scenemsg::kCameraNotFound, keyword);

    std::map<const Set*, std::string> names;
    if (sceneReport != nullptr) names = reportNames(*scene, setNames);
    // A pass without a run wants every frame and has no hook to store one.
    ScriptRun noRun;
    ScriptRun& frames = run != nullptr ? *run : noRun;
    // A frame outside the range asked for is prepared but not rendered: the
    // camera it aims and the settings it leaves carry over as when it renders.
    const bool wanted = frames.frameWanted();
    if (!(wanted ? scene->buildFrame() : scene->prepareFrame()) || scene->stop) {
        semanticError(scene->stop ? scenemsg::kCanceledByUser : scenemsg::kBuildFrameError, keyword);
    }
    if (sceneReport != nullptr) writeSceneReport(*sceneReport, *scene, names, frames.frameCount);
    // A check run draws no frame and stores none.
    switch (frames.storeBuiltFrame(wanted && !scene->checkOnly)) {
    case ScriptRun::FrameFate::kStored:
    case ScriptRun::FrameFate::kPassedOver:
        break;
    case ScriptRun::FrameFate::kNoHook:
        semanticError(scenemsg::kCannotSaveFrame, keyword);
    case ScriptRun::FrameFate::kNotStored:
        // The hook has said why (the file and the system's reason); the
        // stop flag ends the run without a second message.
        scene->stop = true;
        semanticError(scenemsg::kCannotSaveFrame, keyword);
    }

    scene->clearSets();
    scene->mapOps.clear();
    scene->resetMaterials();
    scene->lights.clear();
    setNames.clear();
    frameSaved = true;
}

// shutterStatement: "shutter" '(' expression ')'
// Every n frames saved after it are averaged into one frame of the output;
// it comes before the first save_frame.
void FractalParser::shutterStatement() {
    const antlr::RefToken keyword = LT(1);
    match(KW_SHUTTER);
    const antlr::RefToken open = LT(1);
    double n = 1.0;
    argumentList(&n, 1, 1);
    if (skipping() || run == nullptr) return;
    if (!(n >= 1.0 && n <= 1e6 && n == double(uint32_t(n)))) semanticError(scenemsg::kShutterCount, open);
    if (frameSaved || run->exposures != 0) semanticError(scenemsg::kShutterAfterFrames, keyword);
    run->shutter = uint32_t(n);
}

bool FractalParser::finishScript() {
    if (!cameraSeen) {
        // Nothing to draw is a quiet failure; a scene without a viewer is not.
        if (lightsSeen || sceneStatementsSeen) throw Var::varException(scenemsg::kCameraNotFound);
        return false;
    }
    if (scene == nullptr || scene->stop || !scene->errorMessage.empty()) return false;
    // Every frame has been built already; exposures left over make a last
    // frame of their own.
    if (frameSaved) {
        if (run == nullptr || run->exposures == 0) return true;
        const uint32_t taken = run->exposures;
        diagnostics().out() << scenemsg::shortLastFrame(taken, run->shutter) << std::endl;
        switch (run->storeShortFrame()) {
        case ScriptRun::FrameFate::kStored:
        case ScriptRun::FrameFate::kPassedOver:
            return true;
        case ScriptRun::FrameFate::kNoHook:
            throw Var::varException(scenemsg::kCannotSaveFrame);
        case ScriptRun::FrameFate::kNotStored:
            scene->stop = true;
            return false;
        }
    }

    const Set* root = scene->buildRoot();
    if (root == nullptr || root->subsets == nullptr) throw Var::varException(scenemsg::kNoSetDefined);
    if (reportUndefinedSets()) return false;
    std::map<const Set*, std::string> names;
    if (sceneReport != nullptr) names = reportNames(*scene, setNames);
    const bool built = scene->buildFrame() && !scene->stop && scene->errorMessage.empty();
    if (built && sceneReport != nullptr) writeSceneReport(*sceneReport, *scene, names, 0);
    return built;
}
