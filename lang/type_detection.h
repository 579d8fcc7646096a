// The pre-pass that reads a script's tokens once, without running it, to
// choose between an affine and a Moebius digraph, and to learn whether the
// script saves frames and at what frame rate.
#pragma once

class Workspace;

// 1: the script needs a Moebius digraph; 0: an affine one (or nothing
// decided); -2: the pass failed and its message has been printed on standard
// error. On success sets ws.animation (the script contains "save_frame") and
// ws.fps (the last "fps(n)" in the text, 0 when there is none).
int detectFractalType(Workspace& ws);
