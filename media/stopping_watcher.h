// A future watcher for a task that takes a stop: when the watcher goes (with its parent),
// the task is stopped and waited for, so nothing of it outlives its owner on the thread
// pool, where the application's end would wait for it.
#pragma once

#include <QFutureWatcher>

#include <stop_token>

namespace vexo::media {

template <typename T>
class StoppingWatcher : public QFutureWatcher<T> {
public:
    explicit StoppingWatcher(QObject* parent) : QFutureWatcher<T>(parent) {}
    ~StoppingWatcher() override
    {
        stop.request_stop();
        this->future().waitForFinished();
    }
    StoppingWatcher(const StoppingWatcher&) = delete;
    StoppingWatcher& operator=(const StoppingWatcher&) = delete;

    // For the task: requested when the watcher goes.
    std::stop_token stop_token() const { return stop.get_token(); }

private:
    std::stop_source stop;
};

}  // namespace vexo::media
