// The watch mode ("--watch"): a round of draft and picture for every save,
// by write or by rename; an error keeps the last good picture; Ctrl-C ends
// with success. The page ("--serve") answers on 127.0.0.1 only, and a real
// browser sees its picture change.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/live_server.h"
#include "support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kScene =
    "camera position(3, 2, -5) vertical(0, 1, 0);\n"
    "light position(0, 5, -5) color(1);\n"
    "ambient(AMBIENT);\n"
    "set T = (translate(0.5, 0.5, 0.5) 0.5 + translate(0.5, -0.5, -0.5) 0.5\n"
    "       + translate(-0.5, 0.5, -0.5) 0.5 + translate(-0.5, -0.5, 0.5) 0.5) T;\n"
    "build T;\n";

std::string scene(const std::string& ambient) {
    return std::regex_replace(kScene, std::regex("AMBIENT"), ambient);
}

// A save as editors make it: the file written in place, or a new file
// renamed over it.
void saveByWrite(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
}
void saveByRename(const std::string& path, const std::string& text) {
    const std::string fresh = path + ".new~";
    std::ofstream(fresh, std::ios::trunc) << text;
    ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0);
}

// One vorn --watch in the background, its lines in files.
class WatchedVorn {
public:
    WatchedVorn(const vorntest::TempDir& dir, const std::vector<std::string>& args) : dir_(dir) {
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(127);
            const int out = open("watch.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open("watch.err", O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(err, 2);
            setenv("HOME", dir.path().c_str(), 1);
            std::vector<std::string> copies{VORN_BINARY, "--watch"};
            copies.insert(copies.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(VORN_BINARY, argv.data());
            _exit(127);
        }
    }
    ~WatchedVorn() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    std::string out() const { return vorntest::readFile(dir_.file("watch.out")); }
    std::string err() const { return vorntest::readFile(dir_.file("watch.err")); }

    // Waits until standard output holds text, for at most limit; the time
    // it took, or a negative time when it never came.
    double waitFor(const std::string& text, double limitSeconds = 30.0) const {
        const auto start = Clock::now();
        while (std::chrono::duration<double>(Clock::now() - start).count() < limitSeconds) {
            if (out().find(text) != std::string::npos)
                return std::chrono::duration<double>(Clock::now() - start).count();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1.0;
    }

    // Ctrl-C; the exit status, or -1 when the program did not end within
    // the limit.
    int interrupt(int limitSeconds = 10) {
        kill(pid_, SIGINT);
        for (int i = 0; i < limitSeconds * 100; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    const vorntest::TempDir& dir_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

ino_t inodeOf(const std::string& path) {
    struct stat file;
    return stat(path.c_str(), &file) == 0 ? file.st_ino : 0;
}

using SaveFunction = void (*)(const std::string&, const std::string&);

struct SaveCase {
    const char* name;
    SaveFunction save;
};

std::ostream& operator<<(std::ostream& os, const SaveCase& c) {
    return os << c.name;
}

class WatchSaves : public testing::TestWithParam<SaveCase> {};

// Every save gives a round within 2 s: the draft and the picture each
// replace the output whole, at the full size. A script error keeps the
// last good picture; the next save renders again. Ctrl-C ends with 0 and
// leaves no hidden file behind.
TEST_P(WatchSaves, RenderAgainKeepTheLastGoodPictureAndEndOnCtrlC) {
    const SaveFunction save = GetParam().save;
    vorntest::TempDir dir;
    const std::string script = dir.write("scene.ifs", scene("0.2"));
    WatchedVorn vorn(dir, {"-r", "64x48", "scene.ifs"});
    ASSERT_GE(vorn.waitFor("round 1: "), 0.0) << vorn.out() << vorn.err();
    ASSERT_GE(vorn.waitFor("watching 'scene.ifs'"), 0.0);
    const std::string first = vorntest::readFile(dir.file("scene.bmp"));
    ASSERT_FALSE(first.empty());

    save(script, scene("0.6"));
    const double seconds = vorn.waitFor("round 2: ", 10.0);
    ASSERT_GE(seconds, 0.0) << vorn.out() << vorn.err();
    EXPECT_LT(seconds, 2.0);
    const std::string second = vorntest::readFile(dir.file("scene.bmp"));
    EXPECT_NE(second, first);
    EXPECT_EQ(second.size(), first.size());
    // Two rounds, each a draft then the picture, each at the full size.
    const std::string out = vorn.out();
    size_t saves = 0;
    for (size_t at = 0; (at = out.find("saving bitmap \"scene.bmp\": 64x48x24", at)) != std::string::npos; ++at)
        ++saves;
    EXPECT_EQ(saves, 4u) << out;

    // An error: said, and the picture stays as it was.
    const ino_t kept = inodeOf(dir.file("scene.bmp"));
    save(script, scene("0.6") + "set X = ;\n");
    ASSERT_GE(vorn.waitFor("the last good picture stays", 10.0), 0.0) << vorn.out() << vorn.err();
    EXPECT_NE(vorn.err().find("error: line 7:9: "), std::string::npos) << vorn.err();
    EXPECT_EQ(inodeOf(dir.file("scene.bmp")), kept);
    EXPECT_EQ(vorntest::readFile(dir.file("scene.bmp")), second);

    // Mended: rendered again.
    save(script, scene("0.2"));
    ASSERT_GE(vorn.waitFor("round 4: ", 10.0), 0.0) << vorn.out() << vorn.err();
    EXPECT_EQ(vorntest::readFile(dir.file("scene.bmp")), first);

    EXPECT_EQ(vorn.interrupt(), 0);
    for (const std::string& name : vorntest::filesIn(dir.path()))
        EXPECT_NE(name[0], '.') << name << " left behind";
}

INSTANTIATE_TEST_SUITE_P(Saves, WatchSaves,
                         testing::Values(SaveCase{"ByWrite", saveByWrite}, SaveCase{"ByRename", saveByRename}),
                         [](const testing::TestParamInfo<SaveCase>& info) { return info.param.name; });

// Ctrl-C in the middle of a long render stops it, keeps the older picture
// and still ends with success.
TEST(Watch, CtrlCDuringARenderEndsWithSuccess) {
    vorntest::TempDir dir;
    dir.write("scene.ifs", scene("0.2"));
    WatchedVorn vorn(dir, {"-r", "4000x3000", "-j", "1", "scene.ifs"});
    ASSERT_GE(vorn.waitFor("building: 'scene.ifs'"), 0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = Clock::now();
    EXPECT_EQ(vorn.interrupt(), 0) << vorn.err();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 5.0);
}

// ---- The page ----

// A port nobody listens on now.
int freePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The answer to GET path on 127.0.0.1:port, headers included; empty when
// no connection could be made.
std::string httpGet(int port, const std::string& path) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char buffer[65536];
            ssize_t got;
            while ((got = read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    return answer;
}

// The local addresses listening on port, as the kernel's tables show them
// ("0100007F" is 127.0.0.1).
std::set<std::string> listeningAddresses(int port) {
    char portHex[8];
    std::snprintf(portHex, sizeof portHex, "%04X", port);
    std::set<std::string> addresses;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            const size_t colon = local.find(':');
            if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == portHex)
                addresses.insert(local.substr(0, colon));
        }
    }
    return addresses;
}

class Page : public testing::Test {
protected:
    void SetUp() override {
        if (!liveServerBuilt())
            GTEST_SKIP() << "skipped: vorn was built without libcpp-httplib-dev (make test installs it)";
    }
};

TEST_F(Page, AnswersOnlyOn127001WithStatusAndPicture) {
    vorntest::TempDir dir;
    dir.write("scene.ifs", scene("0.2") + "echo \"hello\";\n");
    const int port = freePort();
    WatchedVorn vorn(dir, {"--serve=" + std::to_string(port), "-r", "64x48", "scene.ifs"});
    ASSERT_GE(vorn.waitFor("round 1: "), 0.0) << vorn.out() << vorn.err();

    EXPECT_EQ(listeningAddresses(port), std::set<std::string>{"0100007F"});
    const std::string page = httpGet(port, "/");
    EXPECT_EQ(page.compare(0, 15, "HTTP/1.1 200 OK"), 0) << page.substr(0, 200);
    EXPECT_NE(page.find("<img id=\"picture\""), std::string::npos);

    const std::string status = httpGet(port, "/status");
    EXPECT_NE(status.find("\"round\":1,"), std::string::npos) << status;
    EXPECT_NE(status.find("\"picture\":2,"), std::string::npos) << status;  // the draft, then the picture
    EXPECT_NE(status.find("\"width\":64,\"height\":48"), std::string::npos) << status;
    EXPECT_NE(status.find("\"hello\""), std::string::npos) << status;  // the script's echo
    const std::string picture = httpGet(port, "/picture.png");
    const size_t body = picture.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(picture.substr(body + 4, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(vorn.interrupt(), 0);
}

// A port that another program holds: said before any round, status 1.
TEST_F(Page, APortInUseIsRefused) {
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t length = sizeof address;
    getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string port = std::to_string(ntohs(address.sin_port));

    vorntest::TempDir dir;
    dir.write("scene.ifs", scene("0.2"));
    const vorntest::RunResult r =
        vorntest::runVorn({"--watch", "--serve=" + port, "scene.ifs"}, dir.path(), {"HOME=" + dir.path()}, 20);
    close(holder);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("error: can't serve the page on 127.0.0.1:" + port + ": ", 0), 0u) << r.err;
    EXPECT_EQ(r.out.find("building"), std::string::npos) << r.out;
}

// The page marks the line of a script error.
TEST_F(Page, TellsTheLineOfAnError) {
    vorntest::TempDir dir;
    dir.write("scene.ifs", scene("0.2") + "set X = ;\n");
    const int port = freePort();
    WatchedVorn vorn(dir, {"--serve=" + std::to_string(port), "-r", "64x48", "scene.ifs"});
    ASSERT_GE(vorn.waitFor("the last good picture stays"), 0.0) << vorn.out() << vorn.err();
    const std::string status = httpGet(port, "/status");
    EXPECT_NE(status.find("\"errorLine\":7,"), std::string::npos) << status;
    EXPECT_NE(status.find("error: line 7:9: "), std::string::npos) << status;
    EXPECT_NE(status.find("\"picture\":0,"), std::string::npos) << status;
    // The terminal has the error as a run without the page prints it.
    EXPECT_NE(vorn.err().find("error: line 7:9: "), std::string::npos) << vorn.err();
    EXPECT_EQ(vorn.interrupt(), 0);
}

// The run driver's own lines of a round reach the page and the terminal
// alike: here the warning about a scene lit by nothing.
TEST_F(Page, ShowsTheRunDriversLines) {
    vorntest::TempDir dir;
    dir.write("scene.ifs", std::regex_replace(scene("0"), std::regex("light [^\n]*\n"), ""));
    const int port = freePort();
    WatchedVorn vorn(dir, {"--serve=" + std::to_string(port), "-r", "64x48", "scene.ifs"});
    ASSERT_GE(vorn.waitFor("round 1: "), 0.0) << vorn.out() << vorn.err();
    const std::string status = httpGet(port, "/status");
    EXPECT_NE(status.find("\"warning: the scene has no light"), std::string::npos) << status;
    EXPECT_NE(status.find("\"building: 'scene.ifs'...\""), std::string::npos) << status;
    EXPECT_NE(vorn.err().find("warning: the scene has no light"), std::string::npos) << vorn.err();
    EXPECT_EQ(vorn.interrupt(), 0);
}

// Headless Chromium loads the page, shows the picture, and shows the new
// one after the script is saved, without being told to reload.
TEST_F(Page, ChromiumSeesThePictureChangeAfterASave) {
    const std::string browser = vorntest::commandOutput("command -v chromium");
    if (browser.empty()) GTEST_SKIP() << "skipped: no chromium (.ci/run installs it)";
    vorntest::TempDir dir;
    const std::string script = dir.write("scene.ifs", scene("0.2"));
    const int port = freePort();
    WatchedVorn vorn(dir, {"--serve=" + std::to_string(port), "-r", "64x48", "scene.ifs"});
    ASSERT_GE(vorn.waitFor("round 1: "), 0.0) << vorn.out() << vorn.err();

    vorntest::TempDir profile;
    // The page stops asking once it has shown two pictures; until then the
    // browser waits on its question, and dumps the page when it is done.
    const std::string command =
        "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync --user-data-dir='" +
        profile.path() + "' --virtual-time-budget=10000 --dump-dom 'http://127.0.0.1:" + std::to_string(port) +
        "/?pictures=2' 2>/dev/null";
    std::future<vorntest::CommandResult> dom =
        std::async(std::launch::async, [command] { return vorntest::runCommand(command); });

    // Saved once the browser has the first picture.
    bool served = false;
    for (int i = 0; i < 6000 && !served; ++i) {
        served = httpGet(port, "/status").find("\"picturesServed\":0,") == std::string::npos;
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(served) << "the browser never fetched the picture";
    saveByRename(script, scene("0.6"));

    const vorntest::CommandResult result = dom.get();
    ASSERT_EQ(result.status, 0) << result.out;
    std::vector<int> shown;
    const std::regex entry("<li data-picture=\"(\\d+)\">picture \\d+ (\\d+)x(\\d+)</li>");
    for (std::sregex_iterator it(result.out.begin(), result.out.end(), entry), end; it != end; ++it) {
        shown.push_back(std::stoi((*it)[1]));
        EXPECT_EQ((*it)[2], "64");
        EXPECT_EQ((*it)[3], "48");
    }
    ASSERT_EQ(shown.size(), 2u) << result.out;
    EXPECT_EQ(shown[0], 2);  // round 1's picture
    EXPECT_GT(shown[1], 2);  // one of round 2
    EXPECT_EQ(vorn.interrupt(), 0);
}

}  // namespace
