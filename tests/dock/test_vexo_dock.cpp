/*
 * GoogleTest fixtures that drive a real VexoDock on an X display, with its data under a temporary
 * folder. They check that the dock follows queue.json through its file watcher, and cover
 * selection, Skip, Clear All and Open Trimmer, the logging of writes that fail, keeping the shown
 * list when the file cannot be read, and ending the clip editor synchronously while a render or a
 * nested loop is running. The fixture's helpers make 1 s clips, find buttons by their text, read
 * the queue directly, stop the dock's timers and flush deferred deletions.
 */
#include "editor_window/dialog_answers.h"
#include "editor_window/xvfb_helpers.h"
#include "obs_bridge/warning_lines.h"

#include "dock/vexo_dock.h"
#include "editor/project/project.h"
#include "editor/ui/clip_editor_window.h"
#include "editor/ui/editor_files.h"
#include "editor/ui/menu_bar.h"
#include "editor/ui/timeline_widget.h"
#include "media/fake_program.h"
#include "paths/paths.h"
#include "queue/pending_queue.h"
#include "dock/thumb_strip.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDockWidget>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include <signal.h>

namespace fs = std::filesystem;
using vexo::dock::VexoDock;
using vexo::queue::PendingQueue;
using vexo::test::wait_until;

namespace {

class VexoDockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vexo::test::on_x11()) << "needs a real X display (run through run_on_xvfb.sh)";
        // mpv gets the null audio output, so playback needs no sound device.
        vexo::editor::MpvPlayer::set_extra_options({{"ao", "null"}});
        // Emplaced once dir exists. Because data_env is declared after dir, it is destroyed first,
        // restoring the variable before the folder is removed.
        data_env.emplace("LOCALAPPDATA", (dir / "data").string());
    }

    fs::path clip(const std::string& name)
    {
        const fs::path path = dir / "clips" / name;
        fs::create_directories(path.parent_path());
        // EXPECT rather than ASSERT: a failure is recorded but the path is still returned.
        EXPECT_TRUE(vexo::test::make_clip(path, {.duration_s = 1.0}));
        return path;
    }

    static QPushButton* button(VexoDock& dock, const QString& text)
    {
        // Gives the first button whose text matches exactly, or nullptr.
        for (auto* b : dock.findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

    static std::vector<fs::path> queued()
    {
        std::vector<fs::path> paths;
        // A fresh PendingQueue reads the file itself, without going through the dock.
        for (const auto& c : PendingQueue().load())
            paths.push_back(c.path);
        return paths;
    }

    static void stop_polling(VexoDock& dock)
    {
        // Stops every QTimer of the dock, so after this the list only changes through the watcher
        // or an explicit refresh.
        for (auto* timer : dock.findChildren<QTimer*>())
            timer->stop();
    }

    static void drain()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    vexo::test::TempDir dir;
    std::optional<vexo::test::ScopedEnv> data_env;
};

}  // namespace

TEST_F(VexoDockTest, FollowsTheQueueFileThroughItsWatcher)
{
    QDockWidget frame;
    // Owned by frame through setWidget.
    auto* dock = new VexoDock();
    frame.setWidget(dock);
    frame.show();
    stop_polling(*dock);  // from here on only the watcher can refresh
    drain();
    dock->refresh();
    // The dock's title, with its count, shows on the frame that holds it.
    EXPECT_EQ(frame.windowTitle(), "Vexo-Hub - Pending Clips: 0");
    EXPECT_EQ(dock->objectName(), "vexoDock");
    EXPECT_TRUE(dock->thumb_strip()->tiles().empty());
    EXPECT_FALSE(button(*dock, "Open Trimmer")->isEnabled());
    EXPECT_FALSE(button(*dock, "Skip")->isEnabled());
    EXPECT_TRUE(button(*dock, "Clear All")->isEnabled());

    const fs::path first = clip("first.mp4");
    // Written from outside the dock: with polling stopped, only the watcher can bring this tile
    // in.
    ASSERT_TRUE(PendingQueue().add(first, {}));
    ASSERT_TRUE(wait_until([&] { return dock->thumb_strip()->tiles().size() == 1; }));
    EXPECT_EQ(dock->selected_clip(), vexo::paths::to_qstring(first));
    EXPECT_TRUE(button(*dock, "Open Trimmer")->isEnabled());
    EXPECT_TRUE(button(*dock, "Skip")->isEnabled());
    EXPECT_EQ(frame.windowTitle(), "Vexo-Hub - Pending Clips: 1");

    // Each add replaces the file by a rename; the file stays watched.
    auto* watcher = dock->findChild<QFileSystemWatcher*>();
    const QString file = vexo::paths::to_qstring(PendingQueue().file);
    for (const char* name : {"second.mp4", "third.mp4"}) {
        ASSERT_TRUE(PendingQueue().add(clip(name), {}));
        // No events run between the add and this line, so the size is still the old count and
        // count is one more.
        const auto count = dock->thumb_strip()->tiles().size() + 1;
        ASSERT_TRUE(wait_until([&] { return dock->thumb_strip()->tiles().size() == count; }));
        // A rename replaces the watched file, so the watcher must be watching the path again after
        // each add.
        EXPECT_TRUE(wait_until([&] { return watcher->files().contains(file); })) << name;
    }
    // Refreshes keep the first selection rather than moving it to new clips.
    EXPECT_EQ(dock->selected_clip(), vexo::paths::to_qstring(first));
}

TEST_F(VexoDockTest, ClickSkipAndClearAll)
{
    const fs::path a = clip("a.mp4"), b = clip("b.mp4"), c = clip("c.mp4");
    for (const auto& p : {a, b, c})
        ASSERT_TRUE(PendingQueue().add(p, {}));
    VexoDock dock;
    dock.show();
    dock.refresh();
    ASSERT_EQ(dock.thumb_strip()->tiles().size(), 3u);
    EXPECT_EQ(dock.selected_clip(), vexo::paths::to_qstring(a));

    // Selects b, the second tile.
    QTest::mousePress(dock.thumb_strip()->tiles()[1], Qt::LeftButton);
    drain();
    EXPECT_EQ(dock.selected_clip(), vexo::paths::to_qstring(b));
    dock.refresh();  // the next poll keeps the choice
    EXPECT_EQ(dock.selected_clip(), vexo::paths::to_qstring(b));

    // Skip removes the selected clip b from the file, and the selection falls back to a.
    button(dock, "Skip")->click();
    EXPECT_EQ(queued(), (std::vector<fs::path>{a, c}));
    EXPECT_EQ(dock.selected_clip(), vexo::paths::to_qstring(a));
    EXPECT_EQ(dock.thumb_strip()->tiles().size(), 2u);

    // Clear All leaves no selection, disables both clip buttons and sets the count to 0.
    button(dock, "Clear All")->click();
    EXPECT_TRUE(queued().empty());
    EXPECT_TRUE(dock.selected_clip().isEmpty());
    EXPECT_FALSE(button(dock, "Open Trimmer")->isEnabled());
    EXPECT_FALSE(button(dock, "Skip")->isEnabled());
    EXPECT_EQ(dock.windowTitle(), "Vexo-Hub - Pending Clips: 0");
}

// A change of the queue that cannot be written is logged with the file and the system's
// reason; the list shown stays what the file holds.
TEST_F(VexoDockTest, AChangeThatCannotBeWrittenIsLoggedWithItsReason)
{
    const fs::path gone = clip("gone.mp4"), a = clip("a.mp4"), b = clip("b.mp4");
    const std::string file = vexo::paths::path_to_utf8(PendingQueue().file);
    const std::string why =
        ": could not write " + file + ": its lock file cannot be opened: Read-only file system";
    // Each button paired with the log line its failure must produce.
    struct Row {
        const char* button;
        std::string line;
    };
    const Row rows[] = {
        {"Skip", "skip failed" + why},
        {"Clear All", "clear failed" + why},
        {"Open Trimmer", "removing a missing clip failed" + why},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        ASSERT_TRUE(PendingQueue().clear());
        for (const auto& p : {gone, a, b})
            ASSERT_TRUE(PendingQueue().add(p, {}));
        const std::string before = vexo::test::read_file(PendingQueue().file);
        VexoDock dock;
        stop_polling(dock);
        dock.refresh();
        // Selects gone, so Skip and Open Trimmer both act on it. Open Trimmer on a clip whose file
        // has gone tries to drop it from the queue, and that write is the one that fails here.
        dock.on_clip_clicked(vexo::paths::to_qstring(gone));
        fs::rename(gone, dir / "gone elsewhere.mp4");  // before the folder turns read-only

        // File permissions do not stop root: the folder is mounted read-only over itself.
        const vexo::test::ScopedReadOnlyFolder read_only(PendingQueue().file.parent_path());
        // Skipping at the first row skips the whole test.
        if (!read_only.ok())
            GTEST_SKIP() << "mounting is not allowed here (needs root)";
        // Captures warning output while it lives, that is, during the click.
        const vexo::test::WarningLines log;
        button(dock, row.button)->click();
        EXPECT_NE(log.all().find("[vexo-clips-plugin] " + row.line), std::string::npos)
            << log.all();
        // The file is byte for byte unchanged: the failure came before any write.
        EXPECT_EQ(vexo::test::read_file(PendingQueue().file), before);
        // gone is restored so that the next row starts from the same clips.
        fs::rename(dir / "gone elsewhere.mp4", gone);
    }
}

TEST_F(VexoDockTest, AQueueThatCannotBeReadKeepsTheListShown)
{
    const fs::path a = clip("a.mp4"), b = clip("b.mp4");
    for (const auto& p : {a, b})
        ASSERT_TRUE(PendingQueue().add(p, {}));
    VexoDock dock;
    stop_polling(dock);
    dock.show();
    dock.refresh();
    ASSERT_EQ(dock.thumb_strip()->tiles().size(), 2u);
    // Selects b, so the check below shows the selection surviving.
    QTest::mousePress(dock.thumb_strip()->tiles()[1], Qt::LeftButton);
    drain();

    // Something that is no file the queue can be read from takes its place for a moment.
    const fs::path file = PendingQueue().file;
    fs::path aside = file;
    aside += ".aside";
    fs::rename(file, aside);
    // A folder at the queue's path cannot be read as a file, so list_existing gives nothing and
    // the dock keeps its tiles, selection and count.
    fs::create_directory(file);
    dock.refresh();
    EXPECT_EQ(dock.thumb_strip()->tiles().size(), 2u);
    EXPECT_EQ(dock.selected_clip(), vexo::paths::to_qstring(b));
    EXPECT_TRUE(button(dock, "Skip")->isEnabled());
    EXPECT_EQ(dock.windowTitle(), "Vexo-Hub - Pending Clips: 2");

    // A queue truly gone is an empty one.
    fs::remove(file);
    dock.refresh();
    EXPECT_TRUE(dock.thumb_strip()->tiles().empty());
    EXPECT_TRUE(dock.selected_clip().isEmpty());
    EXPECT_FALSE(button(dock, "Skip")->isEnabled());
    EXPECT_EQ(dock.windowTitle(), "Vexo-Hub - Pending Clips: 0");

    // Putting the file back brings the list back at the next refresh.
    fs::rename(aside, file);
    dock.refresh();
    EXPECT_EQ(dock.thumb_strip()->tiles().size(), 2u);
}

TEST_F(VexoDockTest, OpenTrimmerReusesOneWindowAndLeavesTheQueueAlone)
{
    const fs::path gone = clip("gone.mp4"), a = clip("a.mp4"), b = clip("b.mp4");
    for (const auto& p : {gone, a, b})
        ASSERT_TRUE(PendingQueue().add(p, {}));
    VexoDock dock;
    dock.show();
    dock.refresh();

    // A clip deleted since it was queued leaves the queue; nothing opens.
    fs::remove(gone);
    button(dock, "Open Trimmer")->click();
    EXPECT_EQ(dock.editor_window(), nullptr);
    EXPECT_EQ(queued(), (std::vector<fs::path>{a, b}));
    EXPECT_EQ(dock.selected_clip(), vexo::paths::to_qstring(a));

    // Opens an editor on a, now the first clip and selected.
    button(dock, "Open Trimmer")->click();
    QPointer<vexo::editor::ClipEditorWindow> window = dock.editor_window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->current_clip(), a);

    dock.on_clip_clicked(vexo::paths::to_qstring(b));
    button(dock, "Open Trimmer")->click();
    // Opening another clip reuses the same window and switches its clip.
    EXPECT_EQ(dock.editor_window(), window.data());
    EXPECT_EQ(window->current_clip(), b);

    window->close();
    drain();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(dock.editor_window(), nullptr);
    // Neither opening nor closing the editor removes clips from the queue.
    EXPECT_EQ(queued(), (std::vector<fs::path>{a, b}));

    button(dock, "Open Trimmer")->click();
    ASSERT_NE(dock.editor_window(), nullptr);
    // b is still selected, so a new window opens on it.
    EXPECT_EQ(dock.editor_window()->current_clip(), b);
    // No editor is left behind for the next iteration or test.
    dock.editor_window()->close();
    drain();
}

// OBS Studio's exit ends its event loop: the editor must be gone, its render stopped and its
// layout saved, before the call returns, both when the plugin asks the dock and when
// OBS Studio deletes the dock first.
TEST_F(VexoDockTest, ClosingTheEditorStopsItsRenderAndSavesItsLayoutAtOnce)
{
    const fs::path source = clip("a.mp4");
    ASSERT_TRUE(PendingQueue().add(source, {}));
    for (const bool dock_deleted : {false, true}) {
        SCOPED_TRACE(dock_deleted ? "dock deleted" : "editor closed");
        const fs::path out = dir / (dock_deleted ? "out2" : "out1") / "render.mp4";
        const fs::path pid_file = dir / "ffmpeg.pid";
        fs::create_directories(out.parent_path());
        // Cleared so that each iteration waits for its own pid and checks for a layout file
        // written by itself.
        fs::remove(pid_file);
        fs::remove(vexo::editor::layout_file());

        auto dock = std::make_unique<VexoDock>();
        dock->show();
        dock->refresh();
        button(*dock, "Open Trimmer")->click();
        QPointer<vexo::editor::ClipEditorWindow> window = dock->editor_window();
        ASSERT_TRUE(window);
        ASSERT_TRUE(vexo::test::wait_for_clip(*window));
        vexo::test::DialogAnswers answers;
        window->set_dialog_host(answers);
        // A render that never ends (`exec`: the shell's pid becomes the sleeper's); the
        // dock's thumbnails get nothing.
        const vexo::test::FakeProgram ffmpeg(
            "ffmpeg", "case \"$*\" in *-filter_complex*) echo $$ > '" + pid_file.string() +
                          "'; exec /bin/sleep 60;; esac\nexit 1\n");
        // Answers the file chooser with the render's output path.
        answers.files = {vexo::paths::to_qstring(out)};
        window->menu_actions()->render_project->trigger();
        ASSERT_EQ(window->status_text(), "Rendering project...");
        pid_t pid = 0;
        // Reading fails until the file holds a number, so this waits until the render program has
        // started.
        ASSERT_TRUE(wait_until([&] { return (std::ifstream(pid_file) >> pid) && pid > 0; }));
        ASSERT_FALSE(fs::is_empty(out.parent_path()));  // the hidden temporary render

        // No event is processed from here on.
        if (dock_deleted)
            dock.reset();
        else
            dock->close_editor();
        EXPECT_TRUE(window.isNull());
        EXPECT_TRUE(fs::is_empty(out.parent_path()));
        EXPECT_TRUE(fs::exists(vexo::editor::layout_file()));
        // Cleared so that an earlier error number cannot satisfy the check below.
        errno = 0;
        EXPECT_EQ(::kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH) << "the stand-in ffmpeg " << pid << " still runs";
        // A process still running is killed so it does not sleep on after the test.
        if (errno != ESRCH)
            ::kill(pid, SIGKILL);
    }
}

// A menu, dialog or chooser of the editor runs a nested loop inside a slot of the window
// (or of one of its docks) that resumes there once the loop ends: at OBS Studio's exit, when
// the quit ends it. Whoever asks for the editor's end meanwhile, the window must outlive
// that slot; with none open, a close deletes it.
TEST_F(VexoDockTest, AnEditorIsNotDeletedUnderItsOpenMenuOrDialog)
{
    using vexo::editor::ClipEditorWindow;
    const fs::path source = clip("a.mp4");
    ASSERT_TRUE(PendingQueue().add(source, {}));
    // Sends a context-menu event at the centre of the first clip's box, with the global position
    // mapped from the viewport.
    const auto open_clip_menu = [](ClipEditorWindow& window) {
        vexo::editor::TimelineWidget* timeline = window.timeline_widget();
        const QPoint at = timeline->clip_box(window.edited_project()->clips.front()).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                                timeline->viewport()->mapToGlobal(at));
        QApplication::sendEvent(timeline->viewport(), &event);
    };
    struct Case {
        const char* name;
        std::function<void(ClipEditorWindow&)> open;
        bool real_loop = false;  // the real menu and its loop, not the test's answers
        bool dock_deleted = false;
        // The slot still acts on the window after it resumes: "Delete clip" removes one clip,
        // while a real menu that is only closed removes none.
        std::size_t clips_removed = 0;  // by the slot, once it resumes
    };
    const Case cases[] = {
        {.name = "the timeline's clip menu", .open = open_clip_menu, .clips_removed = 1},
        {.name = "the timeline's clip menu, shown", .open = open_clip_menu, .real_loop = true},
        {.name = "the preferences dialog",
         .open = [](ClipEditorWindow& window) { window.menu_actions()->preferences->trigger(); }},
        {.name = "the clip bin's chooser, the dock deleted",
         .open = [](ClipEditorWindow& window) { window.menu_actions()->import_clip->trigger(); },
         .dock_deleted = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dock = std::make_unique<VexoDock>();
        dock->show();
        dock->refresh();
        button(*dock, "Open Trimmer")->click();
        QPointer<ClipEditorWindow> window = dock->editor_window();
        ASSERT_TRUE(window);
        ASSERT_TRUE(vexo::test::wait_for_clip(*window));
        const std::size_t clips = window->edited_project()->clips.size();
        int asked = 0;
        bool kept_while_open = false;
        // Counts requests and records whether the window survived a request made while its nested
        // loop was open.
        const auto close_now = [&] {
            ++asked;
            if (c.dock_deleted)
                dock.reset();
            else
                dock->close_editor();
            kept_while_open = !window.isNull();
        };
        vexo::test::DialogAnswers answers;
        if (c.real_loop) {
            // With the window as context and a zero delay, this runs once the popup's own loop
            // processes events. Closing the active popup then ends that loop.
            QTimer::singleShot(0, window.data(), [&] {
                close_now();
                if (QWidget* popup = QApplication::activePopupWidget())
                    popup->close();
            });
        } else {
            // Menus and dialogs take scripted answers, and while_open runs while the nested call
            // is open.
            window->set_dialog_host(answers);
            answers.menu_choices = {"Delete clip"};
            answers.while_open = close_now;
        }
        c.open(*window);
        // Exactly one request, made while the menu or dialog was open.
        ASSERT_EQ(asked, 1);
        ASSERT_TRUE(kept_while_open);
        ASSERT_TRUE(window);
        EXPECT_EQ(window->edited_project()->clips.size(), clips - c.clips_removed);

        // Cleared so that no later dialog calls close_now again once this iteration's locals are
        // gone.
        answers.while_open = nullptr;
        if (c.dock_deleted) {
            delete window.data();  // left to the process's end: here, the test's
            continue;
        }
        // With nothing open any more, closing the editor deletes it at once.
        dock->close_editor();
        EXPECT_TRUE(window.isNull());
    }
}
