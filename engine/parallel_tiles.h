// The render threads of a job, and the loop that spreads a frame's tiles
// over its workers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/tile_stats.h"

class TileContext;

// Threads that run a frame's workers beside the calling thread. They are
// made when a frame first needs them and wait for the frames after it, so
// that an animation starts its threads once.
class RenderThreads {
public:
    RenderThreads() = default;
    RenderThreads(const RenderThreads&) = delete;
    RenderThreads& operator=(const RenderThreads&) = delete;
    ~RenderThreads();

    // Runs work(w) for w = 0 .. count - 1 together, work(0) on the calling
    // thread, and returns when every one has ended. Threads the system will
    // not start (a limit on processes or on memory) leave the highest w not
    // run: the result is how many ran, at least 1. Called from one thread
    // at a time.
    size_t run(size_t count, const std::function<void(size_t)>& work);
    // Threads made so far, besides the caller's.
    size_t size() const { return threads.size(); }

private:
    // The loop of the thread that runs w, waiting for each run after round.
    void serve(size_t w, uint64_t round);

    std::vector<std::thread> threads;  // threads[i] runs w = i + 1
    std::mutex mutex;
    std::condition_variable started;
    std::condition_variable ended;
    const std::function<void(size_t)>* work = nullptr;  // of the current run
    size_t wanted = 0;      // how many w the current run has
    size_t running = 0;     // threads of the current run not yet ended
    uint64_t rounds = 0;    // runs so far: a thread joins each run once
    bool closing = false;
};

// What the workers of a frame did with its tiles.
struct TilesOutcome {
    bool completed = false;  // every tile rendered, and no tile raised the stop flag
    TileStats stats;         // summed over the tiles rendered
    // Why a worker stopped the frame; of several, the one with the first
    // tile. Empty when none said.
    std::string failure;
};

// Renders the tiles todo (indices in the frame's order) with workers, one
// thread each (workers[0] on the calling thread); each takes the next tile
// not taken until none is left or stop is raised. renderTile renders tile
// i with a worker and gives its counts, or nothing when it raised stop.
//
// A worker whose memory runs out (a thread started under a limit on
// memory, whose traversal states then cannot grow) leaves the frame and
// gives its tile back; once the others have ended, its memory is given
// back (newWorker replaces it), and the tiles given back and those no
// worker took are rendered on the calling thread. Only memory that runs
// out then ends the frame, as std::bad_alloc. A tile lands at its own
// place with the same bytes whichever worker renders it, so the picture is
// the same for any number of threads.
TilesOutcome parallelForTiles(RenderThreads& threads, std::vector<std::unique_ptr<TileContext>>& workers,
                              const std::vector<size_t>& todo, std::atomic<bool>& stop,
                              const std::function<std::optional<TileStats>(TileContext&, size_t)>& renderTile,
                              const std::function<std::unique_ptr<TileContext>()>& newWorker);
