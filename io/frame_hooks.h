// The frame build's hooks over a workspace: the picture size and budget it
// holds, its frame buffer, its progress line and the report of an aimed
// camera.
#pragma once

#include "engine/scene.h"
#include "io/camera_report.h"

class Workspace;

// readCamera finds the script's camera statement for the report of an aimed
// camera; null leaves the script's own arguments out of it.
FrameHooks frameHooksFor(Workspace& ws, CameraTextReader readCamera);
