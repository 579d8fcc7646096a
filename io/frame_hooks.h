// The frame build's hooks over a workspace: the picture size and budget it
// holds, its frame buffer, its progress line and the report of an aimed
// camera.
#pragma once

#include "engine/scene.h"

class Workspace;

FrameHooks frameHooksFor(Workspace& ws);
