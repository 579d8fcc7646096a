// One pass of the interpreter over a workspace's script.
#pragma once

#include <string>

class Digraph;
class Workspace;

// Runs the script held in ws over graph, builds the picture (or the frames
// it saves) and reports the first error; true on success. The frame build
// reaches the program around it through graph.hooks.
bool runScript(Digraph& graph, Workspace& ws);

// Flushes standard output, so that both streams keep program order, then
// writes the line on standard error. Every error line of the language goes
// through it.
void printErrorLine(const std::string& line);
