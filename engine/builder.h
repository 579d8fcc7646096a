// The scene's old header name, kept for io/frame_hooks.h until that file
// includes engine/scene.h itself.
#pragma once

#include "engine/scene.h"
