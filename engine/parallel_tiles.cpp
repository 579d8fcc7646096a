#include "engine/parallel_tiles.h"

#include <algorithm>
#include <new>
#include <system_error>

#include "engine/tile_context.h"

RenderThreads::~RenderThreads() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        closing = true;
    }
    started.notify_all();
    for (std::thread& thread : threads) thread.join();
}

void RenderThreads::serve(size_t w, uint64_t round) {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        started.wait(lock, [&] { return closing || rounds != round; });
        if (closing) return;
        round = rounds;
        if (w >= wanted) continue;
        const std::function<void(size_t)>& job = *work;
        lock.unlock();
        job(w);
        lock.lock();
        if (--running == 0) ended.notify_all();
    }
}

size_t RenderThreads::run(size_t count, const std::function<void(size_t)>& job) {
    // No run is going on: the threads all wait for the round after rounds.
    while (threads.size() + 1 < count) {
        try {
            threads.emplace_back(&RenderThreads::serve, this, threads.size() + 1, rounds);
        } catch (const std::system_error&) {
            break;
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    const size_t ran = std::max<size_t>(1, std::min(count, threads.size() + 1));
    if (ran > 1) {
        std::lock_guard<std::mutex> lock(mutex);
        work = &job;
        wanted = ran;
        running = ran - 1;
        ++rounds;
    }
    if (ran > 1) started.notify_all();
    // The others use the caller's job and frame: they end before this does,
    // whatever job(0) does.
    auto waitForOthers = [&] {
        if (ran == 1) return;
        std::unique_lock<std::mutex> lock(mutex);
        ended.wait(lock, [&] { return running == 0; });
        work = nullptr;
    };
    try {
        job(0);
    } catch (...) {
        waitForOthers();
        throw;
    }
    waitForOthers();
    return ran;
}

namespace {

// What one worker's thread did with the frame's tiles.
struct WorkerOutcome {
    TileStats stats;
    bool ranOut = false;          // its memory ran out
    size_t failedTile = SIZE_MAX; // the tile that raised the stop flag, with the reason
    std::string failure;
};

// Renders tile i with the worker into its outcome; false when the tile
// raised the stop flag.
bool renderInto(const std::function<std::optional<TileStats>(TileContext&, size_t)>& renderTile,
                TileContext& worker, size_t i, WorkerOutcome& outcome, std::atomic<bool>& stop) {
    const std::optional<TileStats> stats = renderTile(worker, i);
    if (stats) {
        outcome.stats += *stats;
        return true;
    }
    // A failed tile has raised the stop flag: the other workers end too.
    stop = true;
    outcome.failedTile = i;
    outcome.failure = worker.pool.failure;
    return false;
}

}  // namespace

TilesOutcome parallelForTiles(RenderThreads& threads, std::vector<std::unique_ptr<TileContext>>& workers,
                              const std::vector<size_t>& todo, std::atomic<bool>& stop,
                              const std::function<std::optional<TileStats>(TileContext&, size_t)>& renderTile,
                              const std::function<std::unique_ptr<TileContext>()>& newWorker) {
    const size_t count = workers.size();
    std::vector<WorkerOutcome> outcomes(count);
    std::atomic<size_t> nextTile{0};
    std::mutex givenBackLock;
    std::vector<size_t> givenBack;
    givenBack.reserve(count);
    threads.run(count, [&](size_t w) {
        WorkerOutcome& outcome = outcomes[w];
        size_t current = SIZE_MAX;
        try {
            while (!stop) {
                const size_t next = nextTile.fetch_add(1);
                if (next >= todo.size()) break;
                current = todo[next];
                if (!renderInto(renderTile, *workers[w], current, outcome, stop)) break;
                current = SIZE_MAX;
            }
        } catch (const std::bad_alloc&) {
            outcome.ranOut = true;
            std::lock_guard<std::mutex> hold(givenBackLock);
            if (current != SIZE_MAX) givenBack.push_back(current);
        }
    });

    const bool anyRanOut =
        std::any_of(outcomes.begin(), outcomes.end(), [](const WorkerOutcome& o) { return o.ranOut; });
    if (anyRanOut && !stop) {
        // The memory of the workers that ran out goes back first; a worker
        // that did not run out, or a new one, renders the tiles on this
        // thread. Memory that runs out now ends the frame.
        size_t keeper = count;
        for (size_t w = 0; w < count; ++w) {
            if (!outcomes[w].ranOut) {
                if (keeper == count) keeper = w;
                continue;
            }
            workers[w].reset();
            workers[w] = newWorker();
        }
        if (keeper == count) keeper = 0;
        std::sort(givenBack.begin(), givenBack.end());
        // Then the tiles no worker took, when all of them ran out.
        for (size_t next = nextTile.fetch_add(1); next < todo.size(); next = nextTile.fetch_add(1))
            givenBack.push_back(todo[next]);
        for (size_t i : givenBack)
            if (!renderInto(renderTile, *workers[keeper], i, outcomes[keeper], stop)) break;
    }

    TilesOutcome merged;
    size_t firstFailed = SIZE_MAX;
    for (const WorkerOutcome& outcome : outcomes) {
        merged.stats += outcome.stats;
        if (!outcome.failure.empty() && outcome.failedTile < firstFailed) {
            firstFailed = outcome.failedTile;
            merged.failure = outcome.failure;
        }
    }
    merged.completed = !stop;
    return merged;
}
