/*
 * Builds the frame build's three callbacks as lambdas holding references to the job's parts, not
 * copies. startFrame restarts the progress line before sizing the buffer. progress reads *frame at
 * each call, so the number shown follows the caller's counter. cameraChanged views the script text
 * as it stands when the camera is aimed.
 */
#include "io/frame_hooks.h"

#include <string_view>

#include "io/frame_buffer.h"
#include "io/job_settings.h"
#include "io/progress_line.h"
#include "io/text_buffer.h"

FrameHooks frameHooksFor(FrameBuffer& frameBuffer, ProgressLine& progressLine, const JobSettings& settings,
                         const TextBuffer& scriptText, CameraTextReader readCamera, const uint32_t* frame,
                         Diagnostics& sink) {
    FrameHooks hooks;
    hooks.startFrame = [&frameBuffer, &progressLine](int width, int height) {
        progressLine.startFrame();
        return frameBuffer.startFrame(width, height);
    };
    hooks.progress = [&progressLine, &settings, frame](double percent) {
        progressLine.progress = percent;
        progressLine.show(false, settings, frame ? *frame : 0);
    };
    hooks.cameraChanged = [&settings, &scriptText, readCamera, &sink](const Point3& position,
                                                                        const Point3& direction) {
        reportCameraChange(sink, settings, std::string_view(scriptText.c_str(), scriptText.length()), readCamera,
                           position, direction);
    };
    return hooks;
}
