// A test's own step inside the flush that comes before a rename puts a finished file in place
// (a replace keeping access, a copy across volumes), for tests that build for Linux and
// Windows alike.
#pragma once

#include <functional>

namespace vexo::test {

// While the object lives, each such flush runs `during` first (a stop that comes while the
// flush runs), then the system's own flush.
class DuringFinalFlush {
public:
    explicit DuringFinalFlush(std::function<void()> during);
    ~DuringFinalFlush();
    DuringFinalFlush(const DuringFinalFlush&) = delete;
    DuringFinalFlush& operator=(const DuringFinalFlush&) = delete;
};

}  // namespace vexo::test
