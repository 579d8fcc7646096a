// The frame build's hooks over the job's parts: its frame buffer, its
// progress line and the report of an aimed camera.
#pragma once

#include <cstdint>

#include "engine/scene.h"
#include "io/camera_report.h"

class FrameBuffer;
class ProgressLine;
class TextBuffer;
struct JobSettings;

// The frame build draws into frame and shows its progress on progressLine,
// both for the job's settings. readCamera finds the script's camera
// statement in scriptText for the report of an aimed camera, which goes
// through sink; null leaves the script's own arguments out of it. The
// progress line shows *frame, the number of the frame the run is building
// (frame 0 when null). The hooks keep references to the parts, which they
// read when they are called.
FrameHooks frameHooksFor(FrameBuffer& frameBuffer, ProgressLine& progressLine, const JobSettings& settings,
                         const TextBuffer& scriptText, CameraTextReader readCamera, const uint32_t* frame = nullptr,
                         Diagnostics& sink = Diagnostics::standard());
