// The editor window's docks, menu bar and the wiring of its widgets, and the slots that
// answer the user's actions.
#include "editor/ui/clip_editor_window.h"

#include "editor/project/project.h"
#include "editor/ui/audio_mixer_dock.h"
#include "editor/ui/inspector_dock.h"
#include "editor/ui/project_bin_dock.h"
#include "editor/ui/menu_bar.h"
#include "editor/ui/mpv_player.h"
#include "editor/ui/prefs_dialog.h"
#include "editor/ui/render_job.h"
#include "editor/ui/render_output.h"
#include "editor/ui/timeline_widget.h"
#include "editor/ui/transport_bar.h"
#include "media/ffmpeg_tools.h"
#include "media/mp4_check.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "upload/auth_store.h"
#include "upload/clips_uploader.h"

#include <QAction>
#include <QDockWidget>
#include <QFileInfo>
#include <QMenu>
#include <QUndoStack>

#include <system_error>
#include <utility>

namespace vexo::editor {

namespace {

QString file_name_of(const QString& path_text)
{
    return QFileInfo(path_text).fileName();
}

}  // namespace

void ClipEditorWindow::build_docks()
{
    inspector = new InspectorDock(this);
    inspector->set_project(project);
    inspector->set_dialog_host(counted_dialogs);
    addDockWidget(Qt::RightDockWidgetArea, inspector);
    bin = new ProjectBinDock(this);
    bin->set_project(project);
    bin->set_dialog_host(counted_dialogs);
    addDockWidget(Qt::LeftDockWidgetArea, bin);
    mixer = new AudioMixerDock(this);
    mixer->set_project(project);
    addDockWidget(Qt::RightDockWidgetArea, mixer);
    mixer->hide();
}

void ClipEditorWindow::build_menu()
{
    menu = new MenuBar(this);
}

void ClipEditorWindow::build_actions()
{
    connect(menu->new_project, &QAction::triggered, this, &ClipEditorWindow::on_new_project);
    connect(menu->open_project, &QAction::triggered, this, &ClipEditorWindow::on_open_project);
    connect(menu->save_project, &QAction::triggered, this, &ClipEditorWindow::on_save_project);
    connect(menu->save_project_as, &QAction::triggered, this,
            &ClipEditorWindow::on_save_project_as);
    connect(menu->set_output_dir, &QAction::triggered, this, &ClipEditorWindow::on_set_output_dir);
    connect(menu->import_clip, &QAction::triggered, this, &ClipEditorWindow::on_import_clip);
    connect(menu->export_single, &QAction::triggered, this, &ClipEditorWindow::on_export_single);
    connect(menu->render_project, &QAction::triggered, this, &ClipEditorWindow::on_render_project);
    connect(menu->exit, &QAction::triggered, this, &QWidget::close);

    connect(menu->undo, &QAction::triggered, project->undo_stack, &QUndoStack::undo);
    connect(menu->redo, &QAction::triggered, project->undo_stack, &QUndoStack::redo);
    connect(menu->delete_selected, &QAction::triggered, this,
            &ClipEditorWindow::on_delete_selected);
    connect(menu->preferences, &QAction::triggered, this, &ClipEditorWindow::on_prefs);

    connect(menu->snap_to_keyframes, &QAction::toggled, timeline,
            [this](bool checked) { timeline->snap_enabled = [checked] { return checked; }; });

    // Not visibilityChanged: that also reports a dock whose tab went behind another.
    menu->use_dock_actions(inspector, bin, mixer);

    connect(menu->reset_layout, &QAction::triggered, this, &ClipEditorWindow::on_reset_layout);
    connect(menu->login, &QAction::triggered, this, &ClipEditorWindow::on_login);
    connect(menu->logout, &QAction::triggered, this, &ClipEditorWindow::on_logout);

    connect(timeline, &TimelineWidget::seek_requested, this, &ClipEditorWindow::on_seek_requested);
    connect(timeline, &TimelineWidget::clip_selected, this, &ClipEditorWindow::on_clip_selected);
    connect(timeline, &TimelineWidget::clip_moved, this, &ClipEditorWindow::on_clip_moved);
    connect(timeline, &TimelineWidget::clip_trimmed, this, &ClipEditorWindow::on_clip_trimmed);
    connect(timeline, &TimelineWidget::clip_split_at, this, &ClipEditorWindow::on_clip_split_at);
    connect(timeline, &TimelineWidget::clip_context_menu, this,
            &ClipEditorWindow::on_clip_context_menu);

    connect(bin, &ProjectBinDock::clip_double_clicked, this,
            [this](const std::filesystem::path& path) { open_clip(path); });

    connect(transport, &TransportBar::play_pause, this, [this] {
        if (!player)
            return;
        if (player->is_paused())
            player->play();
        else
            player->pause();
    });
    // Every edit, undo, load or opened clip stops playback: the preview is rebuilt.
    connect(project, &Project::changed, this, [this] {
        drop_stale_selection();
        if (player)
            player->pause();
    });
    show_account_actions(false);
    update_account_actions();
}

void ClipEditorWindow::drop_stale_selection()
{
    // The selection follows its clip to wherever the edit moved it, so that Delete removes
    // the clip on screen; a clip that is gone leaves no selection.
    int selected = timeline->selected_clip;
    if (selected_uid != 0)
        selected = project->clip_index_of(selected_uid, selected);
    if (!project->clip_index_valid(selected)) {
        selected = -1;
        selected_uid = 0;
    }
    if (selected == timeline->selected_clip)
        return;
    timeline->selected_clip = selected;
    timeline->viewport()->update();
    if (selected < 0)
        inspector->on_clip_selected(-1);
}

void ClipEditorWindow::update_account_actions()
{
    const int read = ++account_read;
    upload::load_auth_async(this, [this, read](const upload::AuthInfo& account) {
        if (read == account_read)
            show_account_actions(!account.token.isEmpty());
    });
}

void ClipEditorWindow::show_account_actions(bool signed_in)
{
    menu->login->setEnabled(!signed_in && !login_waiting);
    menu->logout->setEnabled(signed_in);
}

// ---- Project files ----

void ClipEditorWindow::on_new_project()
{
    abandon_probes();
    // One undo step, so that Undo brings the clips back and the older steps still meet
    // the clip list they were made for.
    project->remove_all_clips(QStringLiteral("New Project"));
    // A project without a file: the next Save asks where, as Save As does.
    project_path.clear();
    forget_clip();
    set_status(QStringLiteral("New project"));
}

void ClipEditorWindow::on_open_project()
{
    const QString chosen =
        dialogs->open_file(this, QStringLiteral("Load project"), paths::to_qstring(output_dir),
                           QStringLiteral("Vexo Project (*.vexoproj *.json);;All (*.*)"));
    if (chosen.isEmpty())
        return;
    const std::filesystem::path path = paths::path_from_qstring(chosen);
    QString reason;
    if (!project->load(path, &reason)) {
        // The reason says what is wrong with the file (a damaged one names the field).
        set_status(reason.isEmpty() ? QStringLiteral("Load failed")
                                    : QStringLiteral("Load failed: %1").arg(reason));
        return;
    }
    abandon_probes();
    project_path = path;
    set_status(QStringLiteral("Loaded <- %1").arg(file_name_of(chosen)));
}

void ClipEditorWindow::on_save_project()
{
    if (project_path.empty()) {
        on_save_project_as();
        return;
    }
    QString reason;
    if (project->save(project_path, &reason)) {
        set_status(QStringLiteral("Saved"));
        return;
    }
    // A status line alone goes unnoticed, and the next Save tries the same file again.
    dialogs->message(this, MessageKind::Warning, QStringLiteral("Save failed"),
                     QStringLiteral("The project could not be saved to %1:\n%2")
                         .arg(paths::to_qstring(project_path), reason));
    set_status(QStringLiteral("Save failed"));
}

void ClipEditorWindow::on_save_project_as()
{
    // The dialog adds the suffix to a bare name itself, before it asks whether to replace
    // an existing file, so that question is about the file that is then written.
    const QString chosen = dialogs->save_file(
        this, QStringLiteral("Save project as"), paths::to_qstring(output_dir / "project.vexoproj"),
        QStringLiteral("Vexo Project (*.vexoproj);;JSON (*.json);;All (*.*)"),
        QStringLiteral("vexoproj"));
    if (chosen.isEmpty())
        return;
    project_path = paths::path_from_qstring(chosen);
    // A name without any extension is hidden by Open Project's filter.
    if (!project_path.has_extension())
        project_path += ".vexoproj";
    on_save_project();
}

void ClipEditorWindow::on_set_output_dir()
{
    const QString chosen = dialogs->existing_directory(this, QStringLiteral("Output folder"),
                                                       paths::to_qstring(output_dir));
    if (chosen.isEmpty())
        return;
    // The platform's own separator, as for an opened clip's folder.
    output_dir = paths::path_from_qstring(chosen).make_preferred();
    set_status(QStringLiteral("Output -> %1").arg(chosen));
}

// ---- Clips ----

void ClipEditorWindow::on_import_clip()
{
    bin->import_via_dialog();
}

void ClipEditorWindow::on_export_single()
{
    set_status(QStringLiteral("Export Single Clip - see Inspector > Source"));
}

void ClipEditorWindow::on_delete_selected()
{
    const int idx = timeline->selected_clip;
    if (idx >= 0)
        project->remove_clip(idx, QStringLiteral("Remove Clip"));
}

void ClipEditorWindow::on_seek_requested(double seconds)
{
    if (player)
        player->seek(seconds, true);
}

void ClipEditorWindow::on_clip_selected(int idx)
{
    selected_uid = project->clip_index_valid(idx) ? project->clips[size_t(idx)].uid : 0;
    inspector->on_clip_selected(idx);
}

void ClipEditorWindow::on_clip_moved(int idx, int new_track, double new_start)
{
    project->move_clip(idx, new_track, new_start, QStringLiteral("Move Clip"));
}

void ClipEditorWindow::on_clip_trimmed(int idx, double t_in, double t_out)
{
    if (!project->clip_index_valid(idx))
        return;
    ProjectClip clip = project->clips[static_cast<std::size_t>(idx)];
    clip.t_in = t_in;
    clip.t_out = t_out;
    project->replace_clip(idx, clip, QStringLiteral("Trim Clip"));
}

void ClipEditorWindow::on_clip_split_at(int idx, double t_relative)
{
    project->split_clip(idx, t_relative);
}

void ClipEditorWindow::on_clip_context_menu(int idx, QPoint global_pos)
{
    QMenu context(this);
    QAction* split = context.addAction(QStringLiteral("Split @ scrub"));
    QAction* remove = context.addAction(QStringLiteral("Delete clip"));
    QAction* detach = context.addAction(QStringLiteral("Detach audio"));
    QAction* chosen = dialogs->exec_menu(context, global_pos);
    if (!chosen || idx < 0)
        return;
    if (chosen == split) {
        if (player && project->clip_index_valid(idx)) {
            const double offset =
                player->time_pos() - project->clips[static_cast<std::size_t>(idx)].timeline_start;
            project->split_clip(idx, offset);
        }
    } else if (chosen == remove) {
        project->remove_clip(idx, QStringLiteral("Remove Clip"));
    } else if (chosen == detach) {
        project->detach_audio(idx, QStringLiteral("Detach Audio"));
    }
}

void ClipEditorWindow::on_trim_finished(int /*rc*/, QString /*tail*/)
{
    set_status(QStringLiteral("Trim finished"));
}

// ---- Render ----

void ClipEditorWindow::on_render_project()
{
    if (project->clips.empty()) {
        set_status(QStringLiteral("Project empty"));
        return;
    }
    const QString chosen = dialogs->save_file(this, QStringLiteral("Render project to"),
                                              paths::to_qstring(output_dir / "vexo-project.mp4"),
                                              QStringLiteral("MP4 (*.mp4);;All (*.*)"), {});
    if (chosen.isEmpty())
        return;
    const std::filesystem::path target = paths::path_from_qstring(chosen);
    // ffmpeg would overwrite the clip while it reads it.
    if (const auto source = render_output_clash(project->clips, target)) {
        dialogs->message(this, MessageKind::Warning, QStringLiteral("Render refused"),
                         render_clash_text(*source));
        set_status(QStringLiteral("Render refused"));
        return;
    }
    // ffmpeg picks the container from the name; only an MP4 can be checked whole.
    if (!media::names_mp4_container(target)) {
        dialogs->message(this, MessageKind::Warning, QStringLiteral("Render refused"),
                         QStringLiteral("A render is an MP4 file: choose a name ending in .mp4 "
                                        "(or .m4v, .mov)."));
        set_status(QStringLiteral("Render refused"));
        return;
    }
    // Whether there is a picture to render and an ffmpeg to render it does not hang on
    // what the sources hold: told now, before any probe.
    if (project->build_render_command(target).size() < 2) {
        set_status(media::find_ffmpeg().isEmpty()
                       ? QStringLiteral("Render setup failed (ffmpeg not found?)")
                       : QStringLiteral("Nothing to render: the project has no video clip"));
        return;
    }
    // ffmpeg writes beside the target; a failure, a stall or a crash leaves the earlier
    // file alone.
    auto* job = new RenderJob(target, this);
    connect(job, &RenderJob::finished, this, [this, job, target](bool ok, const QString& reason) {
        job->deleteLater();
        if (!ok) {
            report_render_failure(reason);
            return;
        }
        // Kept beside a target that could not be replaced: the note says where.
        set_status(
            reason.isEmpty()
                ? QStringLiteral("Rendered -> %1").arg(file_name_of(paths::to_qstring(target)))
                : reason);
    });
    set_status(QStringLiteral("Rendering project..."));
    job->start(*project);
}

void ClipEditorWindow::report_render_failure(const QString& tail)
{
    dialogs->message(this, MessageKind::Critical, QStringLiteral("Render failed"),
                     tail.isEmpty() ? QStringLiteral("ffmpeg error") : tail);
    set_status(QStringLiteral("Render failed"));
}

// ---- Preferences, layout, account ----

void ClipEditorWindow::on_prefs()
{
    PrefsDialog prefs(this, open_folder_after_save, upload_after_save);
    if (dialogs->exec_dialog(prefs) != QDialog::Accepted)
        return;
    open_folder_after_save = prefs.open_folder_after_save();
    upload_after_save = prefs.upload_after_save();
    save_popup_prefs();
}

void ClipEditorWindow::on_reset_layout()
{
    const std::pair<QDockWidget*, Qt::DockWidgetArea> places[] = {
        {bin, Qt::LeftDockWidgetArea},
        {inspector, Qt::RightDockWidgetArea},
        {mixer, Qt::RightDockWidgetArea}};
    for (const auto& [dock, area] : places)
        removeDockWidget(dock);
    for (const auto& [dock, area] : places) {
        addDockWidget(area, dock);
        dock->setFloating(false);
    }
    bin->show();
    inspector->show();
    mixer->hide();
    sync_view_menu();
}

void ClipEditorWindow::sync_view_menu()
{
    // A dock shown or hidden while the window itself is hidden gets no show or hide event,
    // which is what its view action follows.
    for (QDockWidget* dock : {static_cast<QDockWidget*>(inspector), static_cast<QDockWidget*>(bin),
                              static_cast<QDockWidget*>(mixer)})
        dock->toggleViewAction()->setChecked(!dock->isHidden());
}

void ClipEditorWindow::on_login()
{
    // One login at a time: a second one would nest inside the first, which could then end
    // only after the inner one did.
    if (login_waiting)
        return;
    login_waiting = true;
    menu->login->setEnabled(false);
    upload::ClipsUploader uploader;
    QString error;
    // Runs a nested event loop until the browser answers or three minutes pass; the
    // window may be closed, even deleted, meanwhile (no child of it lives on this stack),
    // so this loop need not keep it.
    const QPointer<ClipEditorWindow> alive(this);
    const bool ok = uploader.login(&error);
    if (!alive)
        return;
    login_waiting = false;
    if (!ok) {
        menu->login->setEnabled(!menu->logout->isEnabled());
        dialogs->message(this, MessageKind::Warning, QStringLiteral("Login failed"),
                         error.isEmpty() ? QStringLiteral("Unknown error") : error);
        return;
    }
    ++account_read;  // the account just stored outdates any read still running
    show_account_actions(true);
    set_status(QStringLiteral("Logged in"));
}

void ClipEditorWindow::on_logout()
{
    upload::clear_auth();
    ++account_read;
    show_account_actions(false);
    set_status(QStringLiteral("Logged out"));
}

void ClipEditorWindow::show_in_explorer(const std::filesystem::path& path)
{
    platform::show_in_explorer(path);
}

void ClipEditorWindow::set_dialog_host(DialogHost& host)
{
    counted_dialogs.forward_to(host);
}

}  // namespace vexo::editor
