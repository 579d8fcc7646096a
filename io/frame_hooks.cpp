#include "io/frame_hooks.h"

#include "io/workspace.h"

FrameHooks frameHooksFor(Workspace& ws, CameraTextReader readCamera, const uint32_t* frame, Diagnostics& sink) {
    FrameHooks hooks;
    hooks.startFrame = [&ws](int width, int height) {
        ws.progressLine.startFrame();
        return ws.frame.startFrame(width, height);
    };
    hooks.progress = [&ws, frame](double percent) {
        ws.progressLine.progress = percent;
        ws.progressLine.show(false, ws.settings, frame ? *frame : 0);
    };
    hooks.cameraChanged = [&ws, readCamera, &sink](const Point3& position, const Point3& direction) {
        reportCameraChange(sink, ws, readCamera, position, direction);
    };
    return hooks;
}
