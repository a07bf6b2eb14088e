// The queue of a test in a data folder of its own, and the warnings it logs.
#pragma once

#include "queue/pending_queue.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexo::test {

class PendingQueueTest : public ::testing::Test {
protected:
    // Writes queue.json by hand, as a user or an older version might have.
    void write_queue(const std::string& json) { vexo::test::write_file(queue_.file, json); }

    void SetUp() override
    {
        vexo::queue::PendingQueue::set_warning_log(
            [this](const std::string& message) { warnings_.push_back(message); });
    }
    void TearDown() override { vexo::queue::PendingQueue::set_warning_log({}); }

    TempDir dir_;
    ScopedEnv local_app_data_{"LOCALAPPDATA", dir_.path().string()};
    vexo::queue::PendingQueue queue_;
    std::vector<std::string> warnings_;
};

}  // namespace vexo::test
