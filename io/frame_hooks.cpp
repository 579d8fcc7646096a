#include "io/frame_hooks.h"

#include "io/workspace.h"

FrameHooks frameHooksFor(Workspace& ws, CameraTextReader readCamera, const uint32_t* frame) {
    FrameHooks hooks;
    hooks.startFrame = [&ws](int width, int height) {
        ws.progressLine.startFrame();
        return ws.frame.startFrame(width, height);
    };
    hooks.progress = [&ws, frame](double percent) {
        ws.progressLine.update(percent, ws.settings, frame ? *frame : 0);
    };
    hooks.cameraChanged = [&ws, readCamera](const Point3& position, const Point3& direction) {
        reportCameraChange(ws, readCamera, position, direction);
    };
    return hooks;
}
