/*
 * Gives random-session tests two checks over editor::Project. references_valid checks each clip's
 * track, link group and time order, then the undo index. HistoryLadder keeps one compact JSON
 * snapshot of the clips per undo index. It expects restart() after a load, pushed() after each
 * push and matches() after each undo or redo.
 */
#include "support/project_history.h"

#include "editor/project/project_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUndoStack>

namespace vexo::test {

::testing::AssertionResult references_valid(const editor::Project& project)
{
    for (std::size_t i = 0; i < project.clips.size(); ++i) {
        const editor::ProjectClip& clip = project.clips[i];
        if (!project.track_index_valid(clip.track_idx))
            return ::testing::AssertionFailure()
                   << "clip " << i << " names track " << clip.track_idx << " of "
                   << project.tracks.size();
        // Link groups run from 0 to last_link_group inclusive.
        if (clip.link_group < 0 || clip.link_group > project.last_link_group)
            return ::testing::AssertionFailure()
                   << "clip " << i << " has link group " << clip.link_group << ", highest "
                   << project.last_link_group;
        // Equal times pass, so a zero-length clip is allowed.
        if (!(clip.t_in <= clip.t_out))
            return ::testing::AssertionFailure() << "clip " << i << " ends before it starts";
    }
    const QUndoStack& stack = *project.undo_stack;
    // index() may equal count(), the state after the last command.
    if (stack.index() < 0 || stack.index() > stack.count())
        return ::testing::AssertionFailure() << "undo index " << stack.index();
    return ::testing::AssertionSuccess();
}

HistoryLadder::HistoryLadder(const editor::Project& project) : project(project)
{
    restart();
}

QByteArray HistoryLadder::snapshot() const
{
    QJsonArray clips;
    for (const editor::ProjectClip& clip : project.clips)
        clips.append(editor::clip_to_json(clip));
    return QJsonDocument(clips).toJson(QJsonDocument::Compact);
}

void HistoryLadder::restart()
{
    // Indices below the current one get empty entries, meaning nothing was seen there: at index 3
    // there are four entries, only the last filled.
    states.assign(static_cast<std::size_t>(project.undo_stack->index()) + 1, QByteArray());
    states.back() = snapshot();
}

void HistoryLadder::pushed()
{
    // After a push the index is one past the new command. With states 0 to 3 and undone to 1, a
    // push gives index 2; entries 2 and 3 are dropped and a new 2 is added.
    states.resize(static_cast<std::size_t>(project.undo_stack->index()));
    states.push_back(snapshot());
}

::testing::AssertionResult HistoryLadder::matches() const
{
    const auto index = static_cast<std::size_t>(project.undo_stack->index());
    // An index past the recorded ones means a push was not reported through pushed().
    if (index >= states.size())
        return ::testing::AssertionFailure() << "undo index " << index << " never recorded";
    // Empty entries come from restart() and are never compared.
    if (states[index].isEmpty())
        return ::testing::AssertionSuccess();  // before the recorded history began
    if (states[index] != snapshot())
        return ::testing::AssertionFailure() << "at undo index " << index << " the clips are\n"
                                             << snapshot().toStdString() << "\nbut were\n"
                                             << states[index].toStdString();
    return ::testing::AssertionSuccess();
}

}  // namespace vexo::test
