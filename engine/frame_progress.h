// The progress of one frame, shared by its render workers.
#pragma once

#include <functional>
#include <mutex>

// The frame's progress in percent, summed over the workers. Workers add in
// steps of a hundredth of a percent or more; only the first worker, which
// runs on the calling thread, shows the line.
class FrameProgress {
public:
    explicit FrameProgress(const std::function<void(double)>& show) : show(show) {}

    void add(double percent, bool mayShow) {
        std::lock_guard<std::mutex> lock(mutex);
        total += percent;
        if (mayShow && show) show(total);
    }
    double sum() {
        std::lock_guard<std::mutex> lock(mutex);
        return total;
    }

private:
    const std::function<void(double)>& show;
    std::mutex mutex;
    double total = 0.0;
};
