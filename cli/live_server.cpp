/*
 * Serves the watch page over HTTP on the loopback address when built with VORN_LIVE_SERVER;
 * otherwise two stubs report that the server is missing. The constructor registers three routes,
 * all reading the shared LiveStatus: the page itself, /status, which waits for a change past the
 * page's version or until the wait runs out, and /picture.png. The caller constructs the server,
 * then calls start, which binds the port and listens on a thread of its own. The destructor
 * releases the status, stops the server and joins that thread.
 */
#include "cli/live_server.h"

#include "cli/live_status.h"

#ifdef VORN_LIVE_SERVER

#include <httplib.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// Only this machine may look: the page shows the user's files.
const char* const kHost = "127.0.0.1";
// A page's question waits this long for a change before it is answered
// with the state as it is.
const std::chrono::milliseconds kLongestWait{10000};

class HttpLiveServer : public LiveServer {
public:
    explicit HttpLiveServer(LiveStatus& status) : status_(status) {
        server_.Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(kLivePage, "text/html; charset=utf-8");
        });
        server_.Get("/status", [this](const httplib::Request& request, httplib::Response& response) {
            uint64_t after = 0;
            // A missing "after", or one that strtoull cannot read (such as "abc"), gives 0.
            if (request.has_param("after")) after = std::strtoull(request.get_param_value("after").c_str(), nullptr, 10);
            status_.waitForChange(after, kLongestWait);
            response.set_header("Cache-Control", "no-store");
            response.set_content(status_.json(), "application/json");
        });
        server_.Get("/picture.png", [this](const httplib::Request&, httplib::Response& response) {
            std::string png;
            // A zero from picture is answered with 404, and pictureServed is not called.
            if (status_.picture(png) == 0) {
                response.status = 404;
                response.set_content("no picture yet\n", "text/plain");
                return;
            }
            status_.pictureServed();
            response.set_header("Cache-Control", "no-store");
            response.set_content(std::move(png), "image/png");
        });
    }

    ~HttpLiveServer() override {
        status_.release();
        server_.stop();
        if (thread_.joinable()) thread_.join();
    }

    bool start(uint16_t port, std::string& error) {
        // errno is cleared so that a failing bind that sets none is reported as EADDRINUSE, not as
        // an older error.
        errno = 0;
        if (!server_.bind_to_port(kHost, port)) {
            error = std::string("can't serve the page on ") + kHost + ":" + std::to_string(port) + ": " +
                    std::strerror(errno != 0 ? errno : EADDRINUSE);
            return false;
        }
        // Listening runs on thread_, so start returns at once.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        return true;
    }

private:
    LiveStatus& status_;
    httplib::Server server_;
    std::thread thread_;
};

}  // namespace

bool liveServerBuilt() {
    return true;
}

std::unique_ptr<LiveServer> startLiveServer(uint16_t port, LiveStatus& status, std::string& error) {
    auto server = std::make_unique<HttpLiveServer>(status);
    // On a failed bind the server is destroyed here, and its destructor finds no thread to join.
    if (!server->start(port, error)) return nullptr;
    return server;
}

#else

bool liveServerBuilt() {
    return false;
}

std::unique_ptr<LiveServer> startLiveServer(uint16_t, LiveStatus&, std::string& error) {
    error = "this vorn was built without the page server: install libcpp-httplib-dev and build again";
    return nullptr;
}

#endif
