// The frame build's hooks over a workspace: its frame buffer, its progress
// line and the report of an aimed camera.
#pragma once

#include <cstdint>

#include "engine/scene.h"
#include "io/camera_report.h"

class Workspace;

// readCamera finds the script's camera statement for the report of an aimed
// camera, which goes through sink; null leaves the script's own arguments
// out of it. The progress line shows *frame, the number of the frame the run
// is building (frame 0 when null).
FrameHooks frameHooksFor(Workspace& ws, CameraTextReader readCamera, const uint32_t* frame = nullptr,
                         Diagnostics& sink = Diagnostics::standard());
