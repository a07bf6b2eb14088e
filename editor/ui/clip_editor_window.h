// The clip editor's main window: project, libmpv player, preview builder and widgets.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <memory>

class QLabel;
class QSplitter;
class QTimer;

namespace vexo::media {
class Trimmer;
}

namespace vexo::editor {

class MpvPlayer;
class PreviewBuilder;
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

    // Opens another clip; the clip already open (paths::same_path) changes nothing.
    void open_clip(const std::filesystem::path& path);

    // Read access for the dock and for tests.
    Project* edited_project() const { return project; }
    MpvPlayer* preview_player() const { return player.get(); }
    TimelineWidget* timeline_widget() const { return timeline; }
    TransportBar* transport_bar() const { return transport; }
    QWidget* video_widget() const { return video_surface; }
    QString status_text() const;
    const std::filesystem::path& current_clip() const { return source_path; }
    const std::filesystem::path& output_folder() const { return output_dir; }

signals:
    void clip_saved(const std::filesystem::path& output);

public slots:
    void poll_player();
    void on_seek_requested(double seconds);

private:
    void build_ui();
    // Seams for the docks, the menu bar and the action slots, which come later
    // (clip_editor_window_actions.cpp): the window works without them.
    void build_docks();
    void build_menu();
    void build_actions();

    void load_clip(const std::filesystem::path& path);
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
    Project* project = nullptr;
    PreviewBuilder* preview = nullptr;
    std::unique_ptr<MpvPlayer> player;
    QTimer* poll_timer = nullptr;
    QPointer<media::Trimmer> trim_job;
    bool open_folder_after_save = false;
    bool upload_after_save = false;
    int volume_pct = 100;
    bool audio_muted = false;
    std::filesystem::path project_path;
};

// The clip's duration in seconds from ffprobe (waits up to 8 s); 60 when unknown.
double probe_clip_duration_s(const std::filesystem::path& clip);

}  // namespace vexo::editor
