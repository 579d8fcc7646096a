// Video files from a run: the encoder ffmpeg gets the frames over a pipe and
// writes H.264, VP9 or FFV1; ffprobe reads them back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

using vorntest::readFile;
using vorntest::RunResult;
using vorntest::TempDir;

const unsigned kTimeLimitSeconds = 120;

std::string turningScene(int frames, const std::string& fps = "fps(25);\n") {
    return fps + vorntest::turningScene(frames);
}

// codec, width, height, frame rate and frames counted by decoding, as ffprobe
// prints them, with anything it says on standard error.
std::string probe(const std::string& path) {
    return vorntest::runCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
                                path + "' 2>&1")
        .out;
}

// Each video name gives its codec at the script's size and rate, one frame
// per save_frame; a range of frames gives those frames only.
TEST(Video, EachNameGivesItsCodecSizeRateAndFrames) {
    struct Case {
        const char* name;
        const char* codec;
    };
    for (const Case& c : {Case{"clip.mp4", "h264"}, Case{"clip.webm", "vp9"}, Case{"clip.mkv", "ffv1"},
                          Case{"Clip.MP4", "h264"}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("four.ifs", turningScene(4));
        RunResult r = vorntest::runVorn({"-r", "64x48", "-t", c.name, "four.ifs"}, dir.path(), {}, kTimeLimitSeconds);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(probe(dir.file(c.name)), std::string(c.codec) + ",64,48,25/1,4\n");
        EXPECT_EQ(vorntest::filesIn(dir.path()), (std::vector<std::string>{c.name, "four.ifs"}));
    }
    TempDir dir;
    dir.write("six.ifs", turningScene(6, "fps(12.5);\n"));
    RunResult r = vorntest::runVorn({"-r", "32x24", "--frames=2-4", "--seed=7", "-t", "part.mkv", "six.ifs"},
                                    dir.path(), {}, kTimeLimitSeconds);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe(dir.file("part.mkv")), "ffv1,32,24,25/2,3\n");
}

// FFV1 is lossless: its frames are the AVI's frames, pixel for pixel.
TEST(Video, TheLosslessVideoHoldsTheAviFrames) {
    TempDir dir;
    dir.write("four.ifs", turningScene(4));
    for (const char* name : {"a.avi", "a.mkv"}) {
        RunResult r = vorntest::runVorn({"-r", "40x30", "-t", name, "four.ifs"}, dir.path(), {}, kTimeLimitSeconds);
        ASSERT_EQ(r.status, 0) << r.err;
    }
    auto digest = [&](const std::string& name) {
        return vorntest::commandOutput("ffmpeg -v error -i '" + dir.file(name) +
                                       "' -f rawvideo -pix_fmt rgb24 - | md5sum");
    };
    EXPECT_FALSE(digest("a.avi").empty());
    EXPECT_EQ(digest("a.mkv"), digest("a.avi"));
}

// The farm's assemble.sh encodes with the settings vorn uses: the same
// codec, pixel format and profile for each extension, and, lossless, the
// same pixels.
TEST(Video, TheFarmAssemblesWithTheSameSettings) {
    TempDir dir;
    dir.write("four.ifs", turningScene(4));
    RunResult r = vorntest::runVorn({"-r", "40x30", "-t", "f%04d.png", "four.ifs"}, dir.path(), {}, kTimeLimitSeconds);
    ASSERT_EQ(r.status, 0) << r.err;
    auto stream = [&](const std::string& name) {
        return vorntest::commandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                       "stream=codec_name,pix_fmt,profile -of csv=p=0 '" + dir.file(name) + "'");
    };
    auto pixels = [&](const std::string& name) {
        return vorntest::commandOutput("ffmpeg -v error -i '" + dir.file(name) + "' -f rawvideo -pix_fmt rgb24 - | md5sum");
    };
    for (const std::string extension : {"mp4", "webm", "mkv"}) {
        SCOPED_TRACE(extension);
        r = vorntest::runVorn({"-r", "40x30", "-t", "own." + extension, "four.ifs"}, dir.path(), {}, kTimeLimitSeconds);
        ASSERT_EQ(r.status, 0) << r.err;
        const vorntest::CommandResult farm = vorntest::runCommand(
            "cd '" + dir.path() + "' && '" VORN_SOURCE_DIR "/farm/assemble.sh' 'f%04d.png' 25 farm." + extension + " 2>&1");
        ASSERT_EQ(farm.status, 0) << farm.out;
        EXPECT_FALSE(stream("own." + extension).empty());
        EXPECT_EQ(stream("farm." + extension), stream("own." + extension));
    }
    EXPECT_EQ(pixels("farm.mkv"), pixels("own.mkv"));
}

// Without ffmpeg (or its encoder) a video name fails before anything is
// rendered, saying what to install; nothing is written.
TEST(Video, AMissingEncoderFailsBeforeRendering) {
    TempDir dir;
    dir.write("four.ifs", turningScene(4));
    RunResult r = vorntest::runVorn({"-r", "64x48", "-t", "clip.webm", "four.ifs"}, dir.path(), {"PATH=/nonexistent"},
                                    kTimeLimitSeconds);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: can't write video 'clip.webm': the program ffmpeg is not found; install it "
                     "(Debian: apt-get install ffmpeg)\n");
    EXPECT_EQ(r.out.find("saving animation"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("done"), std::string::npos) << r.out;
    EXPECT_EQ(vorntest::filesIn(dir.path()), std::vector<std::string>{"four.ifs"});

    // An ffmpeg without the encoder of the name: here one that has FFV1 alone.
    ASSERT_EQ(mkdir(dir.file("bin").c_str(), 0755), 0);
    dir.write("bin/ffmpeg", "#!/bin/sh\necho ' V..... = Video'\necho ' V.S... ffv1   FFmpeg video codec #1'\n");
    ASSERT_EQ(chmod(dir.file("bin/ffmpeg").c_str(), 0755), 0);
    r = vorntest::runVorn({"-r", "64x48", "-t", "clip.mp4", "four.ifs"}, dir.path(), {"PATH=" + dir.file("bin")},
                          kTimeLimitSeconds);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: can't write video 'clip.mp4': ffmpeg has no libx264 encoder; install an ffmpeg that "
                     "has it (Debian: apt-get install ffmpeg)\n");
    EXPECT_EQ(vorntest::filesIn(dir.path()), (std::vector<std::string>{"bin", "four.ifs"}));
}

// Killed while frame 3 goes to the encoder, over an earlier file: the earlier
// file stays as it was, and the partial file beside it, which the encoder
// ends once the pipe closes, plays the frames before. Ctrl-C waits for the
// frame, which the partial file then holds too.
TEST(Video, ASignalDuringFrameThreeKeepsTheEarlierFileAndAPartialOne) {
#ifdef VORN_SANITIZED
    GTEST_SKIP() << "the write hold is preloaded, and AddressSanitizer must be the first library";
#endif
    struct Case {
        const char* signal;
        const char* status;
        const char* frames;
    };
    for (const Case& c : {Case{"KILL", "137\n", "2\n"}, Case{"INT", "130\n", "3\n"}}) {
        SCOPED_TRACE(c.signal);
        TempDir dir;
        dir.write("six.ifs", turningScene(6));
        dir.write("clip.mp4", "an earlier video");
        RunResult r = vorntest::runProgram(
            "/bin/bash",
            {"-c",
             "set -m; \"$0\" -r 64x48 -t clip.mp4 six.ifs > run.out 2>&1 & pid=$!; "
             "i=0; while [ ! -e held ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done; "
             "kill -$1 $pid; wait $pid; echo $?",
             VORN_BINARY, c.signal},
            dir.path(),
            {"LD_PRELOAD=" VORN_HOLD_WRITE_LIBRARY, "VORN_TEST_HOLD_BYTES=9216", "VORN_TEST_HOLD_CALL=3",
             "VORN_TEST_HOLD_MARK=" + dir.file("held")},
            kTimeLimitSeconds);
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out, c.status);
        EXPECT_EQ(readFile(dir.file("clip.mp4")), "an earlier video");
        // The encoder outlives the run by the time it takes to end the file.
        std::string frames;
        for (int i = 0; i < 200; ++i) {
            frames = vorntest::runCommand("ffprobe -v quiet -count_frames -select_streams v:0 -show_entries "
                                          "stream=nb_read_frames -of csv=p=0 '" + dir.file("clip.partial.mp4") + "'")
                         .out;
            if (!frames.empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(frames, c.frames);
    }
}

// A run that fails at frame 3 keeps an earlier file and says where its
// frames are; the next run that completes replaces the file and the partial
// one goes with it.
TEST(Video, AFailedRunKeepsTheEarlierFileUntilOneCompletes) {
    TempDir dir;
    dir.write("fails.ifs",
              "fps(25);\n"
              "camera position(0,0,-4) vertical(0,1,0);\n"
              "light position(-3,4,-5) color(1);\n"
              "for (k = 0; k < 2; k++) {\n"
              "    set A = 0.5 A + translate(0.5,0,0) 0.5 A;\n"
              "    build rotate(0,0,1,k*30) A; color(1,0.8,0.3); save_frame();\n"
              "}\n"
              "build B; save_frame();\n");
    dir.write("clip.webm", "an earlier video");
    RunResult r = vorntest::runVorn({"-r", "32x24", "-t", "clip.webm", "fails.ifs"}, dir.path(), {}, kTimeLimitSeconds);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("error: the earlier 'clip.webm' is kept; the frames of this run are in "
                         "'clip.partial.webm'\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(dir.file("clip.webm")), "an earlier video");
    EXPECT_EQ(probe(dir.file("clip.partial.webm")), "vp9,32,24,25/1,2\n");

    dir.write("four.ifs", turningScene(4));
    r = vorntest::runVorn({"-r", "32x24", "-t", "clip.webm", "four.ifs"}, dir.path(), {}, kTimeLimitSeconds);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe(dir.file("clip.webm")), "vp9,32,24,25/1,4\n");
    EXPECT_EQ(vorntest::filesIn(dir.path()), (std::vector<std::string>{"clip.webm", "fails.ifs", "four.ifs"}));
}

}  // namespace
