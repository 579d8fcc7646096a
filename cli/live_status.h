// What the page of "--serve" shows: the watched job's rounds as the watch
// loop reports them. The loop writes, the server's threads read; every
// member locks, and a reader may wait for the next change.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "io/picture.h"

class LiveStatus {
public:
    // A round begins: its number and the script's text as it was read.
    void beginRound(unsigned round, const std::string& scriptText);
    // "draft", "picture" (the full one) or "waiting" for the next save.
    void setPhase(const std::string& phase);
    // Percent of the render in hand; a change below one percent is not told.
    void setProgress(double percent);
    // One line the round printed (its echo output, warnings and errors).
    void addMessage(const std::string& line);
    // The picture just written to the output, kept as PNG bytes for the page.
    void setPicture(const Picture& picture);
    // The round's end: whether it gave a picture, and how long its draft
    // and its full picture took (0 for one that did not run).
    void endRound(bool ok, double draftSeconds, double pictureSeconds);

    // The whole state as a JSON object (what /status answers).
    std::string json() const;
    // The latest picture's PNG bytes and its number (0: none yet).
    uint64_t picture(std::string& png) const;
    // Tells that the picture was sent to a viewer.
    void pictureServed();
    // Waits until the state changes past version after, or for at most
    // limit; the version then.
    uint64_t waitForChange(uint64_t after, std::chrono::milliseconds limit) const;
    // Ends every wait at once (the server is stopping).
    void release();

private:
    struct Round {
        unsigned number = 0;
        bool ok = false;
        double draftSeconds = 0.0;
        double pictureSeconds = 0.0;
    };
    void changed();  // under the lock

    mutable std::mutex mutex_;
    mutable std::condition_variable change_;
    uint64_t version_ = 0;
    bool released_ = false;
    unsigned round_ = 0;
    std::string phase_ = "starting";
    int progress_ = 0;  // whole percent
    std::string script_;
    std::vector<std::string> messages_;
    // The first "line N:" that an error line names, 0 when none did.
    unsigned errorLine_ = 0;
    std::vector<Round> rounds_;
    std::string png_;
    uint64_t pictureNumber_ = 0;
    unsigned pictureWidth_ = 0;
    unsigned pictureHeight_ = 0;
    uint64_t picturesServed_ = 0;
};

// The script line an error message names ("error: line 3:23: ..."), 0 when
// it names none.
unsigned errorLineOf(const std::string& message);

// Text as a JSON string, quotes included.
std::string jsonString(const std::string& text);
