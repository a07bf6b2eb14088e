/*
 * Undoable editing of the project's clips and tracks. Each push operation checks its indices and
 * pushes one command on undo_stack. The command then edits through the raw mutators, which check
 * bounds again, give a record a new uid when its uid is already in the list, and emit `changed`.
 * Lookup by uid, with the last known index as a hint, lets callers find a record again after
 * indices shift.
 */
#include "editor/project/project.h"

#include "editor/project/clip_commands.h"
#include "editor/project/link_commands.h"
#include "editor/project/track_commands.h"
#include "paths/paths.h"

#include <QUndoStack>

#include <iterator>
#include <utility>

namespace vexo::editor {

namespace {

// Tries the hint first and then scans from the front, so with duplicate uids the scan returns the
// first match. For example, a uid at index 3 with hint 3 returns 3 at once, while hint 7 in a list
// of five falls back to the full scan.
template <typename Record>
int index_of_uid(const std::vector<Record>& records, std::uint64_t uid, int hint)
{
    if (hint >= 0 && static_cast<std::size_t>(hint) < records.size() &&
        records[static_cast<std::size_t>(hint)].uid == uid)
        return hint;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].uid == uid)
            return static_cast<int>(i);
    }
    return -1;
}

// A copy added beside its original (an audio copy, a split's second half) is another record.
template <typename Record>
void make_uid_unique(const std::vector<Record>& records, Record& record)
{
    // Hint -1 forces the full scan. Only the incoming record gets a new uid; the record already in
    // the list keeps its own.
    if (index_of_uid(records, record.uid, -1) >= 0)
        record.uid = new_record_uid();
}

}  // namespace

Project::Project(QObject* parent) : QObject(parent), undo_stack(new QUndoStack(this))
{
    // A push, undo or redo moves the index, so one more `changed` follows those the command's raw
    // mutators emitted.
    connect(undo_stack, &QUndoStack::indexChanged, this, [this](int) { emit changed(); });
    tracks = default_tracks();
}

Project::~Project()
{
    // The commands go first, while the sequences they point into still exist. The stack
    // clears itself on destruction; views must not hear of that as an edit.
    disconnect(undo_stack, nullptr, this, nullptr);
    delete undo_stack;
    undo_stack = nullptr;
}

bool Project::clip_index_valid(int index) const
{
    // The size_t cast happens only after `index >= 0` has passed, so a negative index cannot wrap
    // into a large valid one.
    return index >= 0 && static_cast<std::size_t>(index) < clips.size();
}

bool Project::track_index_valid(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < tracks.size();
}

int Project::clip_index_of(std::uint64_t uid, int hint) const
{
    return index_of_uid(clips, uid, hint);
}

int Project::track_index_of(std::uint64_t uid, int hint) const
{
    return index_of_uid(tracks, uid, hint);
}

void Project::add_clip(ProjectClip clip, const QString& text)
{
    // The clip's track and times are not checked here.
    undo_stack->push(new AddCmd(this, std::move(clip), text));
}

void Project::add_source_clips(const std::filesystem::path& source, double duration_s,
                               const QString& video_text, const QString& audio_text)
{
    ProjectClip clip;
    clip.kind = kind_code(ClipKind::Video);
    clip.source = source;
    clip.t_in = 0.0;
    clip.t_out = duration_s;
    clip.label = paths::path_to_utf8(source.stem());
    clip.track_idx = 0;
    clip.timeline_start = 0.0;
    // The link-group counter is raised outside the undo stack, so undoing both steps does not
    // lower it.
    clip.link_group = ++last_link_group;
    add_clip(clip, video_text);
    // The copy carries every field of the first clip, uid included; make_uid_unique in the raw
    // mutators gives the second record its own uid.
    clip.track_idx = 1;
    add_clip(clip, audio_text);
}

void Project::add_track(int kind, const QString& name, const QString& text)
{
    Track track;
    track.kind = kind;
    track.name = name.toUtf8().toStdString();
    undo_stack->push(new AddTrackCmd(this, std::move(track), text));
}

void Project::detach_audio(int index, const QString& text)
{
    if (clip_index_valid(index))
        undo_stack->push(new DetachAudioCmd(this, index, text));
}

void Project::reorder_clip(int from, int to, const QString& text)
{
    // `from == to` is turned away here so that no empty undo step is pushed.
    if (clip_index_valid(from) && clip_index_valid(to) && from != to)
        undo_stack->push(new MoveCmd(this, from, to, text));
}

void Project::move_clip(int index, int track, double start_s, const QString& text)
{
    if (clip_index_valid(index))
        undo_stack->push(new MoveClipCmd(this, index, track, start_s, text));
}

void Project::relink_clips(int first, int second, const QString& text)
{
    if (clip_index_valid(first) && clip_index_valid(second))
        undo_stack->push(new RelinkCmd(this, first, second, text));
}

void Project::remove_clip(int index, const QString& text)
{
    if (clip_index_valid(index))
        undo_stack->push(new RemoveCmd(this, index, text));
}

void Project::remove_all_clips(const QString& text)
{
    if (!clips.empty())
        undo_stack->push(new ClearCmd(this, text));
}

void Project::remove_track(int index, const QString& text)
{
    if (track_index_valid(index))
        undo_stack->push(new RemoveTrackCmd(this, index, text));
}

void Project::replace_clip(int index, ProjectClip clip, const QString& text)
{
    if (clip_index_valid(index))
        undo_stack->push(new ReplaceCmd(this, index, std::move(clip), text));
}

int Project::split_clip(int index, double offset_s)
{
    // The index is not checked here; SplitCmd is pushed whatever it is.
    auto* cmd = new SplitCmd(this, index, offset_s);
    undo_stack->push(cmd);  // runs redo at once; the stack now owns cmd
    // did_split is known only after push has run the command's redo.
    return cmd->did_split ? index + 1 : -1;
}

void Project::raw_append_clip(ProjectClip clip)
{
    make_uid_unique(clips, clip);
    clips.push_back(std::move(clip));
    emit changed();
}

void Project::raw_append_track(Track track)
{
    make_uid_unique(tracks, track);
    tracks.push_back(std::move(track));
    emit changed();
}

void Project::raw_insert_clip(int index, ProjectClip clip)
{
    // index == size is accepted and appends.
    if (index < 0 || static_cast<std::size_t>(index) > clips.size())
        return;
    make_uid_unique(clips, clip);
    clips.insert(clips.begin() + index, std::move(clip));
    emit changed();
}

void Project::raw_insert_track(int index, Track track)
{
    if (index < 0 || static_cast<std::size_t>(index) > tracks.size())
        return;
    make_uid_unique(tracks, track);
    tracks.insert(tracks.begin() + index, std::move(track));
    emit changed();
}

void Project::raw_move_clip(int from, int to)
{
    if (!clip_index_valid(from) || !clip_index_valid(to) || from == to)
        return;
    // The clip is moved out before erase, and `to` then indexes the shortened list. For example,
    // from 1 to 3 in [A,B,C,D]: erase gives [A,C,D], and inserting at 3 gives [A,C,D,B].
    ProjectClip clip = std::move(clips[static_cast<std::size_t>(from)]);
    clips.erase(clips.begin() + from);
    clips.insert(clips.begin() + to, std::move(clip));
    emit changed();
}

void Project::raw_remove_clip(int index)
{
    if (!clip_index_valid(index))
        return;
    clips.erase(clips.begin() + index);
    emit changed();
}

void Project::raw_remove_track(int index)
{
    if (!track_index_valid(index))
        return;
    tracks.erase(tracks.begin() + index);
    emit changed();
}

void Project::raw_replace_clip(int index, ProjectClip clip)
{
    if (!clip_index_valid(index))
        return;
    // The stored uid overwrites the incoming one, so a replacement keeps the clip's identity and
    // needs no uniqueness check.
    clip.uid = clips[static_cast<std::size_t>(index)].uid;
    clips[static_cast<std::size_t>(index)] = std::move(clip);
    emit changed();
}

void Project::clear_clips()
{
    clips.clear();
    emit changed();
}

void Project::raw_set_clips(std::vector<ProjectClip> all)
{
    // Unlike the other mutators, the list is taken whole, with no uid check.
    clips = std::move(all);
    emit changed();
}

}  // namespace vexo::editor
