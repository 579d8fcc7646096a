// The page of "--serve": a small web server on 127.0.0.1 that shows the
// watched job's latest picture, the progress of the round in hand, the
// script's messages and the time of each round, from a LiveStatus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class LiveStatus;

class LiveServer {
public:
    virtual ~LiveServer() = default;
};

// Whether this program was built with the web server (libcpp-httplib).
bool liveServerBuilt();

// Starts serving status on 127.0.0.1:port in threads of its own; the page
// lives until the result goes. Null, with the reason in error, when the
// port cannot be bound or the program was built without the server.
std::unique_ptr<LiveServer> startLiveServer(uint16_t port, LiveStatus& status, std::string& error);

// The page itself: it asks /status?after=VERSION, which answers at the next
// change (or after some seconds), and loads /picture.png?n=NUMBER when the
// picture changes. With ?pictures=N in its address it stops asking once it
// has shown N pictures (for a browser that is to finish, as a test's).
extern const char* const kLivePage;
