/*
 * Holds the shared state behind the watch page. The watch loop reports each round's script, phase,
 * progress, messages, picture and timings, and the server's threads read it through json and
 * picture or block in waitForChange. Every writer takes mutex_ and ends in changed(), which raises
 * version_ and wakes the waiters. A reader passes the version it last saw, and the wait returns
 * once the version is newer, the limit runs out, or release() has been called.
 */
#include "cli/live_status.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/png_writer.h"

namespace {

// The messages of one round kept for the page; a script that echoes in a
// long loop shows its last lines.
const size_t kMessagesKept = 200;

}  // namespace

unsigned errorLineOf(const std::string& message) {
    if (message.compare(0, 7, "error: ") != 0) return 0;
    const size_t at = message.find("line ");
    if (at == std::string::npos) return 0;
    const char* digits = message.c_str() + at + 5;
    char* end = nullptr;
    const unsigned long line = std::strtoul(digits, &end, 10);
    if (end == digits || *end != ':' || line == 0 || line > UINT32_MAX) return 0;
    return static_cast<unsigned>(line);
}

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// The caller must hold mutex_, because waitForChange's predicate reads version_ under that same
// lock.
void LiveStatus::changed() {
    ++version_;
    change_.notify_all();
}

// The phase and the last picture are left as they are, so the page keeps showing the earlier
// picture until setPicture replaces it.
void LiveStatus::beginRound(unsigned round, const std::string& scriptText) {
    std::lock_guard<std::mutex> lock(mutex_);
    round_ = round;
    script_ = scriptText;
    messages_.clear();
    errorLine_ = 0;
    progress_ = 0;
    changed();
}

void LiveStatus::setPhase(const std::string& phase) {
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = phase;
    progress_ = 0;
    changed();
}

// Only whole-percent steps notify: 41.2 and then 41.9 both floor to 41, so the second call wakes
// nobody.
void LiveStatus::setProgress(double percent) {
    const int whole = static_cast<int>(std::floor(percent));
    std::lock_guard<std::mutex> lock(mutex_);
    if (whole == progress_) return;
    progress_ = whole;
    changed();
}

void LiveStatus::addMessage(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With 200 lines kept, the oldest is dropped before the new one is appended.
    if (messages_.size() == kMessagesKept) messages_.erase(messages_.begin());
    messages_.push_back(line);
    // Only the first error line of a round is recorded; later errors do not overwrite it.
    if (errorLine_ == 0) errorLine_ = errorLineOf(line);
    changed();
}

void LiveStatus::setPicture(const Picture& picture) {
    // Encoded outside the lock: the page keeps the last picture meanwhile.
    char* bytes = nullptr;
    size_t size = 0;
    // If the memory stream or the encoding fails, the call returns and the earlier picture and its
    // number stay.
    std::FILE* memory = open_memstream(&bytes, &size);
    if (memory == nullptr) return;
    const bool written = writePng(memory, picture, "");
    std::fclose(memory);
    std::string png = written ? std::string(bytes, size) : std::string();
    std::free(bytes);
    if (png.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    png_ = std::move(png);
    // A new number tells readers of picture() and json() that the bytes changed.
    ++pictureNumber_;
    pictureWidth_ = picture.width;
    pictureHeight_ = picture.height;
    changed();
}

void LiveStatus::endRound(bool ok, double draftSeconds, double pictureSeconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    rounds_.push_back(Round{round_, ok, draftSeconds, pictureSeconds});
    phase_ = "waiting";
    changed();
}

// The whole object is built under one lock, so a reader gets a consistent snapshot.
std::string LiveStatus::json() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out = "{\"version\":" + std::to_string(version_) + ",\"round\":" + std::to_string(round_) +
                      ",\"phase\":" + jsonString(phase_) + ",\"progress\":" + std::to_string(progress_) +
                      ",\"picture\":" + std::to_string(pictureNumber_) +
                      ",\"width\":" + std::to_string(pictureWidth_) +
                      ",\"height\":" + std::to_string(pictureHeight_) +
                      ",\"picturesServed\":" + std::to_string(picturesServed_) +
                      ",\"errorLine\":" + std::to_string(errorLine_) + ",\"script\":" + jsonString(script_) +
                      ",\"messages\":[";
    for (size_t i = 0; i < messages_.size(); ++i) out += (i ? "," : "") + jsonString(messages_[i]);
    out += "],\"rounds\":[";
    for (size_t i = 0; i < rounds_.size(); ++i) {
        char entry[160];
        std::snprintf(entry, sizeof entry, "%s{\"round\":%u,\"ok\":%s,\"draft\":%.3f,\"picture\":%.3f}",
                      i ? "," : "", rounds_[i].number, rounds_[i].ok ? "true" : "false",
                      rounds_[i].draftSeconds, rounds_[i].pictureSeconds);
        out += entry;
    }
    return out + "]}";
}

uint64_t LiveStatus::picture(std::string& png) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns 0 with empty bytes until the first picture has been set.
    png = png_;
    return pictureNumber_;
}

void LiveStatus::pictureServed() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Not a change of the page's content: a waiting page is not woken.
    ++picturesServed_;
}

uint64_t LiveStatus::waitForChange(uint64_t after, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // A timeout also returns the current version, so the caller compares it with after. released_
    // is never reset, so every later wait returns at once.
    change_.wait_for(lock, limit, [&] { return version_ > after || released_; });
    return version_;
}

void LiveStatus::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    // Waiters are woken without raising version_, so they return the version they already had.
    change_.notify_all();
}
