#include "io/frame_hooks.h"

#include "io/workspace.h"

FrameHooks frameHooksFor(Workspace& ws, CameraTextReader readCamera) {
    FrameHooks hooks;
    hooks.settings = [&ws] {
        FrameSettings settings;
        settings.width = ws.width;
        settings.height = ws.height;
        settings.memoryBudget = ws.memoryBudget;
        settings.threads = ws.threads;
        settings.region = ws.region;
        return settings;
    };
    // A size the workspace cannot hold gives no pixels: the engine then
    // fails the frame rather than meet the allocation's exception.
    hooks.startFrame = [&ws](int width, int height) {
        ws.startFrameProgress();
        if (width < 0 || height < 0 ||
            !Workspace::frameFits(static_cast<unsigned>(width), static_cast<unsigned>(height), 24))
            return PixelRows{};
        ws.allocateFrame(static_cast<unsigned>(width), static_cast<unsigned>(height), 24);
        PixelRows rows{ws.pixels, ws.rowStride};
        if (ws.keepsFullPixels) {
            ws.fullPixels.assign(size_t(width) * size_t(height) * kFullPixelChannels, 0.0f);
            rows.full = ws.fullPixels.data();
        }
        if (ws.keepsPasses) {
            ws.passPixels.assign(size_t(width) * size_t(height) * kPassChannels, 0.0f);
            rows.passes = ws.passPixels.data();
        }
        return rows;
    };
    hooks.progress = [&ws](double percent) {
        ws.progress = percent;
        ws.showProgress(false);
    };
    hooks.cameraChanged = [&ws, readCamera](const Point3& position, const Point3& direction) {
        reportCameraChange(ws, readCamera, position, direction);
    };
    return hooks;
}
