// Runs a script through one interpreter pass over an affine digraph, the way
// the main run does (scene reset, tab size 1), and keeps the scene, the
// parser's flags and set names and what the pass printed, so that a test can
// look at the scene the statements built.
#pragma once

#include <antlr/ANTLRException.hpp>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io/frame_hooks.h"
#include "engine/affine.h"
#include "engine/digraph.h"
#include "engine/map_op.h"
#include "io/frame_buffer.h"
#include "io/job_settings.h"
#include "io/progress_line.h"
#include "io/text_buffer.h"
#include "lang/camera_text.h"
#include "lang/fractal_lexer.h"
#include "lang/fractal_parser.h"
#include "lang/run_script.h"
#include "lang/str_buffer.h"
#include "script_run.h"

namespace scenetest {

class SceneRun {
public:
    SceneRun() = default;
    explicit SceneRun(const std::string& text) { run(text); }

    // One pass over text; the job's parts, script and graph may be prepared before.
    void run(const std::string& text) {
        scene.hooks = frameHooksFor(frame, progressLine, settings, scriptText, readCameraArguments);
        scene.frameSettings = settings.frameSettings();
        scene.resetScene();
        StrBuffer buffer(text.data(), text.data() + text.size());
        FractalLexer lexer(buffer);
        lexer.setTabsize(1);
        FractalParser parser(lexer);
        parser.scene = &scene;
        script.text = text;
        script.random = &random;
        parser.setRun(script);
        {
            langtest::Capture out(std::cout);
            langtest::Capture err(std::cerr);
            try {
                parser.program();
            } catch (const antlr::ANTLRException& e) {
                error = e.toString();
            } catch (const std::exception& e) {
                error = e.what();
            }
            this->out = out.text();
            this->err = err.text();
        }
        names = parser.setNames;
        variables = parser.variables;
        cameraSeen = parser.cameraSeen;
        lightsSeen = parser.lightsSeen;
        sceneStatementsSeen = parser.sceneStatementsSeen;
        frameSaved = parser.frameSaved;
        fps = parser.fps;
    }

    // The set bound to a name; null when the name is not in the table.
    Set* set(const std::string& name) const {
        auto entry = names.find(name);
        return entry == names.end() ? nullptr : entry->second;
    }

    // The graph reachable from a set, as text: one group per set with
    // subsets, in breadth-first order, each listing the set's subsets newest
    // first as "owner -> target map {weight} |group". Named sets appear by
    // name, anonymous ones as $1, $2, ... in the order they are met; a
    // choose count shows as "%n" after the owner.
    std::string describe(const Set* start) const {
        std::map<const Set*, std::string> label;
        for (const auto& entry : names) label[entry.second] = entry.first;
        int anonymous = 0;
        auto nameOf = [&](const Set* s) -> std::string {
            auto found = label.find(s);
            if (found != label.end()) return found->second;
            return label[s] = "$" + std::to_string(++anonymous);
        };
        nameOf(start);
        std::vector<const Set*> queue{start};
        std::set<const Set*> seen{start};
        std::string text;
        for (std::size_t i = 0; i < queue.size(); ++i) {
            const Set* s = queue[i];
            if (s->subsets == nullptr) continue;
            if (!text.empty()) text += "; ";
            std::string owner = nameOf(s);
            if (s->chooseCount != 0) owner += "%" + std::to_string(s->chooseCount);
            bool first = true;
            for (const Digraph::Subset* u : s->edges()) {
                if (!first) text += ", ";
                first = false;
                text += owner + " -> " + nameOf(u->target) + mapText(u->mapIndex);
                if (u->choiceWeight != 1.0) text += " {" + number(u->choiceWeight) + "}";
                if (u->randomGroup != 0) text += " |" + std::to_string(u->randomGroup);
                if (u->tinted)
                    text += " tint(" + number(u->tint.red) + "," + number(u->tint.green) + "," +
                            number(u->tint.blue) + ")";
                if (seen.insert(u->target).second) queue.push_back(u->target);
            }
        }
        return text;
    }

    std::string describe(const std::string& name) const {
        const Set* s = set(name);
        return s == nullptr ? "<no set " + name + ">" : describe(s);
    }

    // The build root's subsets, oldest first.
    std::vector<Digraph::Subset*> builds() const {
        std::vector<Digraph::Subset*> list;
        if (scene.buildRoot() == nullptr) return list;
        for (Digraph::Subset* u : scene.buildRoot()->edges()) list.insert(list.begin(), u);
        return list;
    }

    // " name(p1,p2,...)" for a MapOp record, nothing for the identity.
    std::string mapText(int index) const {
        if (index == 0) return "";
        const MapOp& op = scene.mapOps[index];
        static const char* const opNames[] = {"id",     "scale",    "translate", "rotate", "stretch",
                                              "inverse", "reflect", "matrix",    "affine2d", "rotate_v",
                                              "weight",  "empty",   "bound"};
        std::string text = std::string(" ") + (op.code <= kOpBound ? opNames[op.code] : "?") + "(";
        for (int k = 0; k < mapOpParamCount(op.code); ++k) text += (k ? "," : "") + number(op.params[k]);
        return text + ")";
    }

    static std::string number(double v) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%g", v);
        return buffer;
    }

    JobSettings settings;
    FrameBuffer frame;
    ProgressLine progressLine;
    TextBuffer scriptText{64};  // what the camera report reads of the script
    RandomState random;         // the generator of rnd
    ScriptRun script;  // the frames and their hook
    Affine scene;
    std::string out;
    std::string err;
    std::string error;  // the text of the error that ended the pass; empty when none
    std::map<std::string, Set*> names;
    std::map<std::string, Var> variables;
    bool cameraSeen = false;
    bool lightsSeen = false;
    bool sceneStatementsSeen = false;
    bool frameSaved = false;
    double fps = 0.0;
};

}  // namespace scenetest
