// The view setup: camera frame, automatic aim, stereo eyes and lights in
// world coordinates. It belongs with the renderer and is not written yet;
// until then the base preparation leaves the camera as the script set it.
#include "engine/builder.h"

void Builder::prepare() {}
