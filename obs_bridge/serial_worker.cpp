#include "obs_bridge/serial_worker.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vexo::obs_bridge {

// Shared with the thread, so a thread left running never outlives what it uses.
struct SerialWorker::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> jobs;
    bool closing = false;
    bool ended = false;
    std::stop_source stop;
    std::thread thread;
};

SerialWorker::SerialWorker() : state_(std::make_shared<State>())
{
    state_->thread = std::thread([state = state_] {
        std::unique_lock lock(state->mutex);
        for (;;) {
            state->changed.wait(lock, [&] { return !state->jobs.empty() || state->closing; });
            if (state->jobs.empty())
                break;
            Job job = std::move(state->jobs.front());
            state->jobs.pop_front();
            lock.unlock();
            try {
                job(state->stop.get_token());
            } catch (...) {
                // A job reports its own failures; one that throws must not end the thread.
            }
            job = nullptr;
            lock.lock();
        }
        state->ended = true;
        state->changed.notify_all();
    });
}

SerialWorker::~SerialWorker()
{
    // After finish() the thread is joined or left to end alone: waiting again would only
    // hold the caller past the bound finish() kept.
    if (state_->thread.joinable())
        finish(std::chrono::seconds(1), std::chrono::seconds(1));
}

void SerialWorker::post(Job job)
{
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closing)
            return;
        state_->jobs.push_back(std::move(job));
    }
    state_->changed.notify_all();
}

bool SerialWorker::finish(std::chrono::milliseconds drain, std::chrono::milliseconds after_stop)
{
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    state.closing = true;
    state.changed.notify_all();
    if (!state.changed.wait_for(lock, drain, [&] { return state.ended; })) {
        state.stop.request_stop();
        state.changed.wait_for(lock, after_stop, [&] { return state.ended; });
    }
    const bool ended = state.ended;
    lock.unlock();
    if (state.thread.joinable()) {
        if (ended)
            state.thread.join();
        else
            state.thread.detach();
    }
    return ended;
}

}  // namespace vexo::obs_bridge
