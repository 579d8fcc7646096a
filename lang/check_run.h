// What a pass of the interpreter does besides running the script: the scene
// report of a check run, and the end of a pass past its budget (the budgets
// a fuzzing harness sets in the ScriptRun so that a script looping for ever
// ends). Normal runs use neither.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>

class Digraph;
class Set;

inline constexpr const char* kStepBudgetExhausted = "step budget exhausted";

// The script's names of the Sets, for the report of the frame build about to
// run. A named Set whose only Subset is an identity (or a bound or weight
// element) into another Set, as `set A = ( ... ) A;` makes, is the same
// attractor as that Set and may be folded away by the preparation: the name
// goes down the chain to every Set on it. Keys are Sets as written; the
// report finds a prepared Set's name through the Set it was copied from.
std::map<const Set*, std::string> reportNames(const Digraph& scene,
                                              const std::map<std::string, Set*>& names);

// The scene report of one frame build, after preparation and view setup:
// the scene kind, each Set with its number of maps, its bounding sphere and
// its estimated dimension, the camera and the lights. One line per item,
// each beginning with "frame <frame>:".
void writeSceneReport(std::ostream& out, Digraph& scene,
                      const std::map<const Set*, std::string>& names, unsigned frame);

// The similarity dimension of every Set of the scene's prepared graph: the D at which
// the graph's matrix of summed ratio^D (ratio: a Subset's image radius over
// its target's radius) has spectral radius 1, over the Sets the Set reaches.
// A Set whose pieces do not shrink gets infinity.
std::map<const Set*, double> estimateDimensions(Digraph& scene);
