// Checks for long random editing sessions: every reference in the project is valid, and
// every undo or redo brings back exactly the clips that the history had at that step.
#pragma once

#include "editor/project/project.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <vector>

namespace vexo::test {

// Every clip names an existing track and a link group handed out; the undo index is in
// range.
::testing::AssertionResult references_valid(const editor::Project& project);

// The clips at each index of the project's undo stack, as they were first seen.
class HistoryLadder {
public:
    explicit HistoryLadder(const editor::Project& project);
    // After a load: the history starts again from the current clips.
    void restart();
    // After a push: the states above the new index are gone; the new one is recorded.
    void pushed();
    // After undo or redo: the clips equal the ones recorded for the index.
    ::testing::AssertionResult matches() const;

private:
    QByteArray snapshot() const;
    const editor::Project& project;
    std::vector<QByteArray> states;
};

}  // namespace vexo::test
