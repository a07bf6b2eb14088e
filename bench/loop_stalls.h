// The event loop's longest stall while something runs: the longest gap between two 1 ms
// ticks of a loop, for benchmarks of work that must not hold up the user-interface thread.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace vexo::bench {

struct Stalls {
    double longest_ms = 0;
    double longest_after_build_ms = 0;  // from the moment `built` first held
    // The gap in which `done` came to hold (the step that ends the work) and the longest
    // of the others (the waiting for it).
    double last_ms = 0;
    double longest_before_last_ms = 0;
};

// The longest gap between two 1 ms ticks of the event loop from `start` (run inside
// the loop, its own time counts) until `done` holds; `built` tells when the second
// figure starts counting.
inline Stalls stalls(const std::function<void()>& start, const std::function<bool()>& done,
                     const std::function<bool()>& built)
{
    QEventLoop loop;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    qint64 longest_after = 0;
    qint64 final_gap = 0;
    qint64 longest_before = 0;
    bool counting_after = false;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        const qint64 gap = now - last;
        longest = std::max(longest, gap);
        if (counting_after)
            longest_after = std::max(longest_after, gap);
        counting_after = counting_after || built();
        last = now;
        if (done()) {
            final_gap = gap;
            loop.quit();
        } else {
            longest_before = std::max(longest_before, gap);
        }
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        last = 0;
        tick.start();
        start();
    });
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    return {longest / 1e6, longest_after / 1e6, final_gap / 1e6, longest_before / 1e6};
}

}  // namespace vexo::bench
