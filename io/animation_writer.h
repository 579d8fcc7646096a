// An animation file being written, frame by frame, whatever its format. The
// file shows with its first frame: under its name when no file of that name
// exists, else under a partial name beside it (see partialAnimationName), the
// earlier file staying whole until close ends a complete run. Ctrl-C or a
// kill waits while a frame is being stored or the file closed.
#pragma once

#include <string>

#include "io/picture.h"

class AnimationWriter {
public:
    virtual ~AnimationWriter() = default;

    // Stores the picture as the next frame. False with errno set when it
    // could not be stored; the file then holds the earlier frames only.
    virtual bool addFrame(const Picture& picture) = 0;
    // Finishes and closes the file. complete: the run succeeded, so the file
    // replaces any earlier one (and the partial name goes). Otherwise the
    // frames stay where they show and an earlier file stays as it was. A
    // file without frames is removed. False with errno set when the last
    // writes, the close or the rename failed; every method fails with EBADF
    // afterwards. A writer destroyed while open closes as a run that did not
    // end complete.
    virtual bool close(bool complete) = 0;

    virtual const std::string& name() const = 0;  // the output name as given, for messages
    // Where the frames show while an earlier file is kept at the name; empty
    // when there is no such file or no frame yet.
    virtual std::string keptBeside() const = 0;
};

// The name a run's frames take when an earlier file holds the target:
// "anim.avi" gives "anim.partial.avi", "clip.mp4" "clip.partial.mp4"; a name
// without one of the animation extensions gets ".partial.avi". While another
// live run shows its frames there, a run takes "anim.partial-2.avi" (or -3,
// ...) instead.
std::string partialAnimationName(const std::string& target);

// The frame rate an animation file gets: the script's fps, or 23.98 when the
// script names none (or one that is not positive).
float animationFps(float scriptFps);
