// The watch mode: the job renders, then renders again whenever a file it
// read is saved, until Ctrl-C. Each round writes a quick draft first, then
// the full picture, each replacing the output whole.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "cli/options.h"
#include "engine/diagnostics.h"
#include "io/picture.h"

class LiveStatus;

// Runs options' job in rounds, one per save, and serves the page when
// options ask for it. The result is the exit status: 0 when Ctrl-C ended it,
// 1 when it could not start.
int watchJob(const RunOptions& options);

// The draft of a frame: a quarter of its width and height, at least one
// pixel each.
unsigned draftSide(unsigned side);

// The picture from scaled to width x height, each pixel repeated (nearest
// neighbour), into pixels; the result points into pixels.
Picture scalePicture(const Picture& from, unsigned width, unsigned height, std::vector<uint8_t>& pixels);

// Files followed through the kernel's notifications on their folders, so
// that a save by rename (an editor's new file renamed over the old one) is
// seen as well as a write.
class FileWatch {
public:
    FileWatch();
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // False (errno set) when the kernel gives no notifications.
    bool ready() const { return fd_ >= 0; }
    // From now on, these files and no others are followed (their folders
    // stay watched). False (errno set) when a folder cannot be watched.
    bool follow(const std::vector<std::string>& paths);
    // Waits until a followed file is saved; further saves within a short
    // quiet time are taken with it. False when wakeFd became readable first.
    bool waitForSave(int wakeFd);

private:
    // Whether the events in the buffer touch a followed file.
    bool readEvents();

    int fd_ = -1;
    std::map<std::string, int> folders_;                // folder -> watch
    std::set<std::pair<int, std::string>> followed_;   // watch, file name
};

// The job's messages while the page is served: each goes on to the stream it
// would have gone to without the page, byte for byte and at once, and each
// line also joins the page's messages (a carriage return ends a line too;
// empty lines are left out). The progress line and what other programs
// print (ffmpeg's own messages) stay on the terminal.
class PageMessages {
public:
    PageMessages(LiveStatus& status, std::ostream& out, std::ostream& err);
    PageMessages(const PageMessages&) = delete;
    PageMessages& operator=(const PageMessages&) = delete;

    // The sink the watched job prints through.
    Diagnostics& sink() { return sink_; }

private:
    // Passes every character on to target and hands each line to the page.
    class LineCopy : public std::streambuf {
    public:
        LineCopy(LiveStatus& status, std::ostream& target) : status_(status), target_(target) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

    private:
        LiveStatus& status_;
        std::ostream& target_;
        std::string line_;
    };

    LineCopy outCopy_, errCopy_;
    std::ostream out_, err_;
    Diagnostics sink_;
};
