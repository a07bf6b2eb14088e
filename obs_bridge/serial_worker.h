// One background thread that runs posted jobs one at a time, in the order they
// were posted: the saved replays' file work, away from OBS Studio's user-interface thread.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace vexo::obs_bridge {

class SerialWorker {
public:
    // A job learns through the token that the worker is being shut down: it should
    // then skip or cut short what can wait (and still finish what cannot).
    using Job = std::function<void(std::stop_token)>;

    SerialWorker();
    // finish() with short bounds when it was not called.
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    // Runs `job` after every job posted before it. Ignored once finish() was called.
    void post(Job job);

    // Lets the jobs already posted run for up to `drain`; then requests the stop and
    // waits up to `after_stop` more. True when every job ran and the thread ended;
    // false when it was still busy and was left to end on its own.
    bool finish(std::chrono::milliseconds drain, std::chrono::milliseconds after_stop);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vexo::obs_bridge
