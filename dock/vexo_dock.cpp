#include "dock/vexo_dock.h"

#include "editor/ui/clip_editor_window.h"
#include "obs_bridge/obs_log.h"
#include "paths/paths.h"
#include "queue/pending_queue.h"
#include "dock/thumb_strip.h"

#include <QDockWidget>
#include <QFileSystemWatcher>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace vexo::dock {

namespace {

constexpr int kPoll_ms = 2500;

// Any kind of entry counts; an unreadable status counts as none.
bool entry_exists(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
}

// The list shown follows the file, so a change that did not reach it would pass unseen.
void log_if_failed(bool done, const char* change, const std::string& failure)
{
    if (!done)
        obs_bridge::log_module(obs_bridge::LogLevel::Warning,
                               std::string(change) + " failed: " + failure);
}

}  // namespace

VexoDock::VexoDock(QWidget* parent)
    : QWidget(parent), queue(std::make_unique<queue::PendingQueue>())
{
    setObjectName(QStringLiteral("vexoDock"));
    build_ui();

    watcher = new QFileSystemWatcher(this);
    watcher->addPath(paths::to_qstring(queue->file.parent_path()));
    if (entry_exists(queue->file))
        watcher->addPath(paths::to_qstring(queue->file));
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &VexoDock::refresh);
    connect(watcher, &QFileSystemWatcher::fileChanged, this, &VexoDock::refresh);

    poll = new QTimer(this);
    poll->setInterval(kPoll_ms);
    connect(poll, &QTimer::timeout, this, &VexoDock::refresh);
    poll->start();

    // By then OBS Studio has put the dock into its dock widget.
    QTimer::singleShot(0, this, &VexoDock::refresh);
}

// The editor has no parent (it is a window of its own): it goes with the dock.
VexoDock::~VexoDock()
{
    close_editor();
}

editor::ClipEditorWindow* VexoDock::editor_window() const
{
    return editor;
}

void VexoDock::close_editor()
{
    // A chooser, dialog or menu of the editor's runs a nested loop inside one of its slots,
    // which resumes in the window when the quit ends that loop; a menu or dialog on that
    // slot's stack is a child of the window. Deleting the window then would crash OBS Studio
    // on its way out, so it is left to the process's end.
    if (!editor || editor->runs_nested_loop())
        return;
    delete editor.data();
}

void VexoDock::build_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    auto* bar = new QWidget(this);
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* bar_layout = new QHBoxLayout(bar);
    bar_layout->setContentsMargins(0, 0, 0, 0);
    bar_layout->setSpacing(4);
    open_btn = new QPushButton(QStringLiteral("Open Trimmer"), bar);
    open_btn->setEnabled(false);
    skip_btn = new QPushButton(QStringLiteral("Skip"), bar);
    skip_btn->setEnabled(false);
    clear_btn = new QPushButton(QStringLiteral("Clear All"), bar);
    bar_layout->addWidget(open_btn, 1);
    bar_layout->addWidget(skip_btn, 0);
    bar_layout->addWidget(clear_btn, 0);
    connect(open_btn, &QPushButton::clicked, this, &VexoDock::on_open_clicked);
    connect(skip_btn, &QPushButton::clicked, this, &VexoDock::on_skip_clicked);
    connect(clear_btn, &QPushButton::clicked, this, &VexoDock::on_clear_clicked);
    layout->addWidget(bar, 0, Qt::AlignTop);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("QFrame { color: rgba(255,255,255,0.10); }"));
    layout->addWidget(line, 0);

    strip = new queue::ThumbStrip(this);
    strip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(strip, &queue::ThumbStrip::clipClicked, this, &VexoDock::on_clip_clicked);
    layout->addWidget(strip, 1);
}

void VexoDock::refresh()
{
    // A replace by rename drops the file from the watch list: watch it again.
    const QString file_text = paths::to_qstring(queue->file);
    if (entry_exists(queue->file) && !watcher->files().contains(file_text))
        watcher->addPath(file_text);
    // The folder may have been made after the dock.
    const QString folder_text = paths::to_qstring(queue->file.parent_path());
    if (!watcher->directories().contains(folder_text) && entry_exists(queue->file.parent_path()))
        watcher->addPath(folder_text);

    // A queue that cannot be read at this moment (another program holds it) keeps the list
    // shown: the next change or poll reads it again.
    if (std::optional<std::vector<queue::PendingClip>> listed = queue->list_existing()) {
        shown = std::move(*listed);
        strip->set_clips(shown);
        update_title(static_cast<int>(shown.size()));
    }
    const std::vector<queue::PendingClip>& clips = shown;

    if (!selected.isEmpty()) {
        bool listed = false;
        for (const queue::PendingClip& clip : clips) {
            if (paths::to_qstring(clip.path) == selected) {
                listed = true;
                break;
            }
        }
        if (!listed)
            selected.clear();
    }
    if (selected.isEmpty() && !clips.empty()) {
        selected = paths::to_qstring(clips.front().path);
        strip->set_selected(clips.front().path);
        strip->set_clips(clips);
    }
    open_btn->setEnabled(!selected.isEmpty());
    skip_btn->setEnabled(!selected.isEmpty());
}

void VexoDock::on_clip_clicked(const QString& path)
{
    selected = path;
    strip->set_selected(paths::path_from_qstring(path));
    refresh();
}

void VexoDock::on_open_clicked()
{
    if (selected.isEmpty())
        return;
    const std::filesystem::path clip = paths::path_from_qstring(selected);
    if (entry_exists(clip)) {
        open_editor(clip);
        return;
    }
    std::string failure;
    log_if_failed(queue->remove(clip, &failure), "removing a missing clip", failure);
    refresh();
}

void VexoDock::on_skip_clicked()
{
    if (selected.isEmpty())
        return;
    std::string failure;
    log_if_failed(queue->remove(paths::path_from_qstring(selected), &failure), "skip", failure);
    selected.clear();
    refresh();
}

void VexoDock::on_clear_clicked()
{
    std::string failure;
    log_if_failed(queue->clear(&failure), "clear", failure);
    selected.clear();
    refresh();
}

void VexoDock::open_editor(const std::filesystem::path& clip)
{
    if (editor) {
        editor->open_clip(clip);
        editor->raise();
        editor->activateWindow();
        return;
    }
    editor = new editor::ClipEditorWindow(clip, nullptr);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &editor::ClipEditorWindow::clip_saved, this,
            [this](const std::filesystem::path&) { refresh(); });
    editor->show();
}

void VexoDock::update_title(int clips)
{
    if (!dock) {
        for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
            if (auto* found = qobject_cast<QDockWidget*>(w)) {
                dock = found;
                break;
            }
        }
    }
    const QString title = QStringLiteral("Vexo-Hub - Pending Clips: %1").arg(clips);
    if (dock)
        dock->setWindowTitle(title);
    setWindowTitle(title);
}

}  // namespace vexo::dock
