#include "io/avi_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "io/output_file.h"
#include "io/seekable_sink.h"
#include "io/version.h"

namespace {

// Frame rate when the script sets none (stored as the float nearest to it).
const float kDefaultFps = 23.98f;
// A file goes on in a further segment past this size.
const uint64_t kDefaultSegmentBytes = uint64_t{1} << 30;

}  // namespace

// The file, its layout and where it shows.
struct AviWriter::State {
    State() = default;
    ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::FILE* file = nullptr;  // binary, written and seeked
    std::unique_ptr<FileSink> sink;
    std::string name;    // the output name as given, for messages
    std::string target;  // the file the animation replaces, links followed
    // The hidden file beside the target, whose name belongs to this run; empty
    // when the output is written in place (a device) or the folder's file
    // system keeps one name per file.
    std::string tempPath;
    // Where the frames show once the first is stored: the target when no
    // file of that name existed, else its partial name beside it.
    std::string shownAt;
    bool published = false;     // the frames show under shownAt (always, in place)
    bool inPlace = false;       // a device such as /dev/null, written straight into
    bool keepsEarlier = false;  // an earlier file stays at the target until success
    uint64_t device = 0, inode = 0;  // the file's identity
    AviStream stream;
    AviPlan plan{0, kDefaultSegmentBytes};
};

namespace {

using AviState = AviWriter::State;

// Whether name is this writer's file.
bool isWritersFile(const AviState& w, const std::string& name) {
    struct stat file;
    return stat(name.c_str(), &file) == 0 && uint64_t(file.st_dev) == w.device &&
           uint64_t(file.st_ino) == w.inode;
}

// Shows the file with its first frame: under the target when no file has
// that name (link never replaces one), else under the partial name, the
// earlier file staying whole. The hidden name stays the run's own, for the
// final rename.
bool showFrames(AviState& w) {
    if (link(w.tempPath.c_str(), w.target.c_str()) == 0) {
        w.shownAt = w.target;
        w.published = true;
        return true;
    }
    const std::string partial = partialAnimationName(w.target);
    if (errno == EEXIST) {
        // A partial name of its own: another live run's stays untouched.
        std::string own;
        if (!linkAsOwnName(w.tempPath, partial, own)) return false;
        w.shownAt = own;
        w.keepsEarlier = true;
        w.published = true;
        return true;
    }
    // A file system with one name per file (FAT): the hidden file is
    // renamed, and the run goes on without a name of its own.
    struct stat earlier;
    const bool hasEarlier = lstat(w.target.c_str(), &earlier) == 0;
    const std::string& shownAt = hasEarlier ? partial : w.target;
    if (std::rename(w.tempPath.c_str(), shownAt.c_str()) != 0) return false;
    forgetTemporary(w.tempPath);
    w.tempPath.clear();
    w.shownAt = shownAt;
    w.keepsEarlier = hasEarlier;
    w.published = true;
    return true;
}

// After a complete run, the file takes the target's name, replacing an
// earlier file there, and the partial name goes.
bool settleComplete(AviState& w) {
    if (w.inPlace || !w.published) return true;
    if (!w.tempPath.empty()) {
        if (w.shownAt == w.target && isWritersFile(w, w.target)) {
            // Already there: renaming one name of a file over another does nothing.
            removeTemporary(w.tempPath);
        } else if (std::rename(w.tempPath.c_str(), w.target.c_str()) == 0) {
            forgetTemporary(w.tempPath);
        } else {
            return false;
        }
        w.tempPath.clear();
    } else if (w.shownAt != w.target && std::rename(w.shownAt.c_str(), w.target.c_str()) != 0) {
        return false;
    }
    // Another run may have taken the partial name since: only this run's file goes.
    if (w.keepsEarlier && w.shownAt != w.target && isWritersFile(w, w.shownAt)) unlink(w.shownAt.c_str());
    w.shownAt = w.target;
    w.keepsEarlier = false;
    return true;
}

// The indexes and the counted headers, then the file shown with its first
// frame. Without frames the headers were never written; writing them now
// leaves a valid file with an empty "movi" list instead of a broken one.
bool finishFile(AviState& w) {
    SeekableSink& sink = *w.sink;
    bool ok = w.plan.frames() != 0 || sink.writeAt(0, w.plan.openingHeaders(w.stream));
    // The file takes its final length first, so that an index cut short lies
    // within it and nothing lies past it (a frame that could not be stored).
    if (ok) (void)sink.cut(w.plan.fileEnd());
    for (const AviWrite& write : w.plan.finishingWrites(w.stream)) ok = ok && sink.writeAt(write.offset, write.bytes);
    ok = sink.flush() && ok;
    // The first complete frame shows the file; later frames go on into the
    // same file, which stays valid after each.
    if (ok && w.plan.frames() > 0 && !w.published) ok = showFrames(w);
    return ok;
}

bool addFrameChunk(AviState& w, const void* data, uint32_t size) {
    // Every index entry assumes the writer's frame size: refuse another.
    if (size != w.stream.frameSize) {
        errno = EINVAL;
        return false;
    }
    const AviPlan before = w.plan;
    uint64_t chunkStart = 0;
    if (!w.plan.placeNextFrame(chunkStart)) {
        errno = EFBIG;
        return false;
    }
    SeekableSink& sink = *w.sink;
    // The frame goes over the index of the frames before it. It is first
    // marked as padding of its own size, the file is made to end where the
    // frame will, and the frame gets its own header only once its data is
    // whole: a process killed at any point leaves past the counted frames a
    // whole chunk that a reader skips, never a frame cut short or a piece
    // of an old index (a padding header cut short still spans the old index
    // exactly). A frame counts as stored only once the index and the
    // patches are written too: otherwise the file on disk would not show it.
    const uint64_t dataStart = chunkStart + kAviChunkHeaderBytes;
    bool ok = (before.frames() != 0 || sink.writeAt(0, before.openingHeaders(w.stream))) &&
              sink.writeAt(chunkStart, aviFrameSpaceHeader(size));
    // A device cannot be cut, and needs no cut: nobody reads it half written.
    if (ok) (void)sink.cut(dataStart + size);
    if (ok && sink.writeAt(dataStart, data, size) && sink.writeAt(chunkStart, aviFrameChunkHeader(size)) &&
        finishFile(w))
        return true;

    // Put the file back as it was after the last stored frame: the index of
    // the earlier frames again, and nothing past it.
    const int failure = errno;
    w.plan = before;
    sink.clearError();
    finishFile(w);
    sink.clearError();
    errno = failure;
    return false;
}

// The end of a run: finishes and closes the file, and after a complete run
// gives it the target's name.
bool closeFile(AviState& w, bool complete) {
    errno = 0;
    bool ok = finishFile(w);
    int failure = errno;
    if (std::fclose(w.file) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    w.file = nullptr;
    w.sink.reset();
    if (ok && complete && !settleComplete(w)) {
        ok = false;
        failure = errno;
    }
    // The hidden name goes, and with it a file that never held a frame.
    removeTemporary(w.tempPath);
    w.tempPath.clear();
    if (ok) return true;
    errno = failure != 0 ? failure : EIO;
    return false;
}

}  // namespace

AviWriter::State::~State() {
    if (file) std::fclose(file);
    removeTemporary(tempPath);
}

AviWriter::AviWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}

AviWriter::~AviWriter() {
    if (!state_->file) return;
    try {
        close(false);
    } catch (...) {
        // Memory ran out on the way: the file is closed as it stands, and
        // its hidden name goes.
    }
}

std::string partialAnimationName(const std::string& target) {
    for (const char* known : {".avi", ".mp4", ".webm", ".mkv"}) {
        const std::string extension = known;
        if (target.size() <= extension.size()) continue;
        std::string end = target.substr(target.size() - extension.size());
        for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (end == extension) return target.substr(0, target.size() - extension.size()) + ".partial" + extension;
    }
    return target + ".partial.avi";
}

float animationFps(float scriptFps) { return scriptFps > 0.0f ? scriptFps : kDefaultFps; }

std::unique_ptr<AviWriter> AviWriter::create(const std::string& fileName, uint32_t width, uint32_t height,
                                             float fps) {
    const uint64_t wideFrameSize = aviFrameSize(width, height);
    if (wideFrameSize > UINT32_MAX) {
        errno = EFBIG;
        return nullptr;
    }
    auto w = std::make_unique<AviState>();
    w->stream.width = width;
    w->stream.height = height;
    w->stream.fps = fps;
    w->stream.frameSize = uint32_t(wideFrameSize);
    w->stream.softwareName = kVersionText;
    w->plan = AviPlan(w->stream.frameSize, kDefaultSegmentBytes);

    w->name = fileName;
    OutputFile out;
    if (isStandardOutputName(fileName)) {
        errno = ESPIPE;
        return nullptr;
    }
    if (!openOutput(fileName, out)) return nullptr;
    w->file = out.file;
    w->target = out.target;
    w->tempPath = out.tempPath;
    w->inPlace = out.kind != OutputKind::kBeside;
    struct stat identity;
    // The frames are written at their offsets and the header patched: an
    // output that cannot seek (a FIFO, a terminal) cannot hold an AVI.
    if ((w->inPlace && fseeko(w->file, 0, SEEK_SET) != 0) || fstat(fileno(w->file), &identity) != 0) {
        int failure = errno;
        w.reset();
        errno = failure;
        return nullptr;
    }
    w->device = identity.st_dev;
    w->inode = identity.st_ino;
    if (w->inPlace) {
        w->shownAt = w->target;
        w->published = true;
    }
    w->sink = std::make_unique<FileSink>(w->file);
    return std::unique_ptr<AviWriter>(new AviWriter(std::move(w)));
}

bool AviWriter::addFrame(const void* data, uint32_t size) {
    if (!state_->file) {
        errno = EBADF;
        return false;
    }
    // Ctrl-C or a kill waits for the frame, its index and the header.
    SignalHold hold;
    return addFrameChunk(*state_, data, size);
}

bool AviWriter::addFrame(const Picture& picture) {
    // Rows of another size than the file's frames would be read past their
    // end or stored with a wrong index.
    if (picture.pixels == nullptr || uint64_t(picture.rowStride) * picture.height != frameBytes()) {
        errno = EINVAL;
        return false;
    }
    return addFrame(picture.pixels, frameBytes());
}

bool AviWriter::finish() {
    if (!state_->file) {
        errno = EBADF;
        return false;
    }
    SignalHold hold;
    return finishFile(*state_);
}

bool AviWriter::close(bool complete) {
    if (!state_->file) {
        errno = EBADF;
        return false;
    }
    SignalHold hold;
    return closeFile(*state_, complete);
}

void AviWriter::setSoftwareName(const std::string& softwareName) { state_->stream.softwareName = softwareName; }
void AviWriter::setSegmentBytes(uint64_t bytes) { state_->plan.setSegmentBytes(bytes); }
const std::string& AviWriter::name() const { return state_->name; }
uint32_t AviWriter::frameBytes() const { return state_->stream.frameSize; }
std::string AviWriter::keptBeside() const { return state_->keepsEarlier ? state_->shownAt : ""; }
const std::string& AviWriter::hiddenPath() const { return state_->tempPath; }
size_t AviWriter::segmentCount() const { return state_->plan.segments().size(); }
