// The clip editor's main window: project, libmpv player, preview builder and widgets.
#pragma once

#include "editor/ui/counted_dialogs.h"
#include "media/media_probe.h"

#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class QLabel;
class QSplitter;
class QTimer;

namespace vexo::media {
class Trimmer;
}

namespace vexo::editor {

class AudioMixerDock;
class InspectorDock;
class MenuBar;
class MpvPlayer;
class PreviewBuilder;
class ProjectBinDock;
class Project;
class TimelineWidget;
class TransportBar;

class ClipEditorWindow : public QMainWindow {
    Q_OBJECT

public:
    // `clip` may be empty (an empty project). Builds the whole window and opens the clip.
    explicit ClipEditorWindow(const std::filesystem::path& clip, QWidget* parent = nullptr);
    // Saves the layout first, then ends the player before any child object goes.
    ~ClipEditorWindow() override;

    // Opens another clip; the clip already open (paths::same_path) changes nothing. The
    // clip's duration is probed in the background: the clip list changes when it is known.
    void open_clip(const std::filesystem::path& path);
    // Where the window's and its docks' choosers, menus and message boxes go: the real
    // dialogs unless a test gives another. Not owned; it outlives the window.
    void set_dialog_host(DialogHost& host);
    // True from opening a clip until its clips are in the project or the open was given up.
    bool opening_clip() const { return open_pending; }
    // True while a chooser, message box, dialog or menu of the window or of its docks runs
    // its loop inside one of their slots, which resumes there once the loop ends.
    bool runs_nested_loop() const { return counted_dialogs.loops_running() > 0; }

    // Read access for the dock and for tests.
    Project* edited_project() const { return project; }
    MpvPlayer* preview_player() const { return player.get(); }
    TimelineWidget* timeline_widget() const { return timeline; }
    TransportBar* transport_bar() const { return transport; }
    MenuBar* menu_actions() const { return menu; }
    InspectorDock* inspector_dock() const { return inspector; }
    ProjectBinDock* bin_dock() const { return bin; }
    AudioMixerDock* mixer_dock() const { return mixer; }
    QWidget* video_widget() const { return video_surface; }
    QString status_text() const;
    const std::filesystem::path& current_clip() const { return source_path; }
    const std::filesystem::path& output_folder() const { return output_dir; }
    const std::filesystem::path& project_file() const { return project_path; }
    bool opens_folder_after_save() const { return open_folder_after_save; }
    bool uploads_after_save() const { return upload_after_save; }

signals:
    void clip_saved(const std::filesystem::path& output);

public slots:
    void poll_player();
    void on_new_project();
    void on_open_project();
    void on_save_project();
    void on_save_project_as();
    void on_set_output_dir();
    void on_import_clip();
    void on_export_single();
    void on_render_project();
    void on_delete_selected();
    void on_prefs();
    void on_reset_layout();
    void on_login();
    void on_logout();
    void on_seek_requested(double seconds);
    void on_clip_selected(int idx);
    void on_clip_moved(int idx, int new_track, double new_start);
    void on_clip_trimmed(int idx, double t_in, double t_out);
    void on_clip_split_at(int idx, double t_relative);
    void on_clip_context_menu(int idx, QPoint global_pos);
    void on_trim_finished(int rc, QString tail);

private:
    void build_ui();
    // Seams for the docks, the menu bar and the action slots, which come later
    // (clip_editor_window_actions.cpp): the window works without them.
    void build_docks();
    void build_menu();
    void build_actions();
    // Reads the account off this thread (the keyring may be slow); the actions show
    // "signed out" until it arrives.
    void update_account_actions();
    void show_account_actions(bool signed_in);
    void sync_view_menu();

    void report_render_failure(const QString& tail);
    // Shows a file selected in the desktop's file manager.
    void show_in_explorer(const std::filesystem::path& path);
    // After an edit, undo or load: the selection moves with its clip; one the clip list
    // no longer has is dropped.
    void drop_stale_selection();

    void load_clip(const std::filesystem::path& path);
    // Opens and imports still being probed were meant for the clips being replaced: their
    // answers change nothing.
    void abandon_probes();
    // No clip open: the empty editor's title, and the dock may open any clip again.
    void forget_clip();
    void finish_load_clip(const std::filesystem::path& path, double duration_s);
    void set_status(const QString& text);

    void restore_layout();
    void save_layout();
    void load_popup_prefs();
    void save_popup_prefs();

    std::filesystem::path source_path;
    std::filesystem::path output_dir;
    QWidget* video_surface = nullptr;
    QSplitter* splitter = nullptr;
    TimelineWidget* timeline = nullptr;
    TransportBar* transport = nullptr;
    QLabel* status_label = nullptr;
    // Every nested loop of the window and of its docks starts through it, and is counted.
    CountedDialogs counted_dialogs;
    DialogHost* const dialogs = &counted_dialogs;
    InspectorDock* inspector = nullptr;
    ProjectBinDock* bin = nullptr;
    AudioMixerDock* mixer = nullptr;
    MenuBar* menu = nullptr;
    Project* project = nullptr;
    PreviewBuilder* preview = nullptr;
    std::unique_ptr<MpvPlayer> player;
    QTimer* poll_timer = nullptr;
    QPointer<media::Trimmer> trim_job;
    bool open_folder_after_save = false;
    // A browser login waits (Login stays disabled), and the latest account read, so an
    // older one arriving late is ignored.
    bool login_waiting = false;
    int account_read = 0;
    bool upload_after_save = false;
    int volume_pct = 100;
    bool audio_muted = false;
    std::filesystem::path project_path;
    // Each open takes the next ticket; a probe that returns after a later open is dropped.
    std::uint64_t open_ticket = 0;
    bool open_pending = false;
    // The clip selected last (its uid; 0: none), followed through edits.
    std::uint64_t selected_uid = 0;
};

// The clip's duration in seconds from ffprobe (waits up to 8 s); 60 when unknown.
// `probed`, when given, receives all that the probe found (nothing when it failed).
// A stop ends ffprobe at once.
double probe_clip_duration_s(const std::filesystem::path& clip,
                             std::optional<media::MediaInfo>* probed = nullptr,
                             std::stop_token stop = {});

// probe_clip_duration_s on a worker thread, so that the user-interface thread (inside OBS
// Studio, OBS Studio's own) never waits for ffprobe; `done` then gets the duration on the
// thread of `context`, unless `context` is gone by then.
struct ClipProbe {
    double duration_s = 0;
    std::optional<media::MediaInfo> info;  // nothing when the probe failed
};
void probe_clip_duration_async(const std::filesystem::path& clip, QObject* context,
                               std::function<void(const ClipProbe&)> done);

}  // namespace vexo::editor
