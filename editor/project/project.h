// The editor's one model object: clips, tracks, undo history and canvas.
#pragma once

#include "editor/project/filter_graph.h"
#include "editor/project/project_types.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUndoStack>

#include <filesystem>
#include <optional>
#include <set>
#include <vector>

namespace vexo::editor {

struct RenderCopy;

// Every undoable edit goes through a push operation, which pushes one command on
// `undo_stack`; commands change the sequences only through the raw mutators.
// `changed` is emitted once per raw change of the clip or track sequences and once
// per change of the undo stack's index, so views simply re-read the whole project.
class Project : public QObject {
    Q_OBJECT

public:
    explicit Project(QObject* parent = nullptr);
    ~Project() override;

    std::vector<ProjectClip> clips;
    std::vector<Track> tracks;
    QUndoStack* undo_stack = nullptr;  // Qt child of the project
    int canvas_w = 1920;
    int canvas_h = 1080;
    int last_link_group = 0;  // highest link-group number handed out

    bool clip_index_valid(int index) const;
    bool track_index_valid(int index) const;
    // Where the clip or track with this uid stands now, or -1. `hint` is tried first (the
    // index it had when last seen).
    int clip_index_of(std::uint64_t uid, int hint = -1) const;
    int track_index_of(std::uint64_t uid, int hint = -1) const;

    // Push operations. An invalid index pushes nothing and emits nothing, except for
    // add_clip, add_track and split_clip, which always push.
    void add_clip(ProjectClip clip, const QString& text);
    // The whole of a source as a linked pair at time 0: the clip on track 0, then a copy
    // for its sound on track 1 (two steps); takes the next link group.
    void add_source_clips(const std::filesystem::path& source, double duration_s,
                          const QString& video_text, const QString& audio_text);
    void add_track(int kind, const QString& name, const QString& text);
    void detach_audio(int index, const QString& text);
    void reorder_clip(int from, int to, const QString& text);
    void move_clip(int index, int track, double start_s, const QString& text);
    void relink_clips(int first, int second, const QString& text);
    void remove_clip(int index, const QString& text);
    // Empties the clip list as one undo step; pushes nothing when it is empty.
    void remove_all_clips(const QString& text);
    void remove_track(int index, const QString& text);
    void replace_clip(int index, ProjectClip clip, const QString& text);
    // Pushes "Split Clip"; returns index + 1 when the clip was split, else -1.
    int split_clip(int index, double offset_s);

    // Raw mutators: each emits `changed` once when it changes something. A clip or track
    // taken in whose uid is already in its list gets a new one; a replaced clip keeps the
    // uid of the one it replaces.
    void raw_append_clip(ProjectClip clip);
    void raw_append_track(Track track);
    void raw_insert_clip(int index, ProjectClip clip);  // 0 <= index <= size
    void raw_insert_track(int index, Track track);      // 0 <= index <= size
    void raw_move_clip(int from, int to);
    void raw_remove_clip(int index);
    void raw_remove_track(int index);  // clips' track_idx values are not adjusted
    void raw_replace_clip(int index, ProjectClip clip);
    void clear_clips();                                // emits also when there was no clip
    void raw_set_clips(std::vector<ProjectClip> all);  // emits once

    // Project file (JSON, version 2; version-1 files are migrated on load). Numbers are
    // kept within the file's bounds (project_json.h) both ways, so save, load and save
    // again writes the same bytes.
    // save replaces the file atomically and returns false when any step fails, with the
    // system's reason (such as "No space left on device") in `reason` when given.
    bool save(const std::filesystem::path& path, QString* reason = nullptr) const;
    QByteArray to_json() const;
    // On failure the project is left as it was and `reason` (when given) says why for
    // the user: the file cannot be read, is no JSON object, was made by a newer version
    // (a "version" above 2), or holds a NUL character in a text or path. On success the
    // undo history is empty.
    bool load(const std::filesystem::path& path, QString* reason = nullptr);
    bool load_json(const QByteArray& json, QString* reason = nullptr);

    // What the probe found in the clips' sources (whether they have sound, how many
    // tracks libmpv will number), read by the render and the preview. Kept for this
    // session only: the project file does not carry it.
    SourceInfo source_info;
    // Records what a probe of `source` found; nothing (a failed probe) is remembered too,
    // so that the source is not probed again. Emits `source_info_changed` on a change.
    void note_source(const std::filesystem::path& source,
                     const std::optional<media::MediaInfo>& info);
    // Probes every video clip's source that was never probed, each on a worker thread;
    // the answers are noted on this object's thread as they arrive.
    void probe_unknown_sources();
    // The video clips' sources whose tracks are not known: never probed, with a probe
    // still under way, or whose probe failed.
    std::vector<std::filesystem::path> sources_without_info() const;

    // Render graph of the current clips and tracks (filter_graph.h); empty when the
    // project cannot be rendered.
    FilterGraph build_filter_graph() const;
    // ffmpeg (found on the PATH only) followed by its arguments; empty when ffmpeg is
    // not on the PATH, there are no clips or the graph is empty.
    QStringList build_render_command(const std::filesystem::path& output) const;
    // The clips, tracks and canvas as they stand, with what is known of their sources, for
    // a render that must not follow later changes (render_copy.h).
    RenderCopy render_copy() const;

signals:
    void changed();
    void source_info_changed();

private:
    std::set<std::filesystem::path> probed_sources;  // noted, or with a probe under way
};

}  // namespace vexo::editor
