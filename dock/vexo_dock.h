// The pending-clips dock inside OBS Studio: the queued clips as tiles and the
// buttons that open, skip or clear them.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <vector>

class QDockWidget;
class QFileSystemWatcher;
class QPushButton;
class QTimer;

namespace vexo::editor {
class ClipEditorWindow;
}

namespace vexo::queue {
class PendingQueue;
struct PendingClip;
class ThumbStrip;
}  // namespace vexo::queue

namespace vexo::dock {

class VexoDock : public QWidget {
    Q_OBJECT

public:
    explicit VexoDock(QWidget* parent = nullptr);
    ~VexoDock() override;

    // Read access for tests.
    queue::ThumbStrip* thumb_strip() const { return strip; }
    QString selected_clip() const { return selected; }
    editor::ClipEditorWindow* editor_window() const;

    // Deletes the editor window now, if one is open: its render stops, its layout is
    // saved and its player ends before this returns. For OBS Studio's exit, after which
    // the event loop runs no deferred deletion. Not while a chooser, dialog or menu of the
    // editor runs its loop.
    void close_editor();

public slots:
    void refresh();
    void on_clip_clicked(const QString& path);
    void on_open_clicked();
    void on_skip_clicked();
    void on_clear_clicked();

private:
    void build_ui();
    void open_editor(const std::filesystem::path& clip);
    void update_title(int clips);

    std::unique_ptr<queue::PendingQueue> queue;
    queue::ThumbStrip* strip = nullptr;
    QFileSystemWatcher* watcher = nullptr;
    QTimer* poll = nullptr;
    std::vector<queue::PendingClip> shown;  // the queue as last read
    QString selected;
    QPointer<editor::ClipEditorWindow> editor;
    QPushButton* open_btn = nullptr;
    QPushButton* skip_btn = nullptr;
    QPushButton* clear_btn = nullptr;
    QPointer<QDockWidget> dock;
};

}  // namespace vexo::dock
