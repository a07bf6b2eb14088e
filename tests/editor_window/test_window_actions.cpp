// The editor window's menus, driven with QTest on a real X display: project files, clips,
// rendering with the real ffmpeg, preferences, docks and account.
#include "dialog_answers.h"
#include "xvfb_helpers.h"

#include "editor/project/project.h"
#include "editor/ui/audio_mixer_dock.h"
#include "editor/ui/clip_editor_window.h"
#include "editor/ui/editor_files.h"
#include "editor/ui/inspector_dock.h"
#include "editor/ui/menu_bar.h"
#include "editor/ui/prefs_dialog.h"
#include "editor/ui/project_bin_dock.h"
#include "editor/ui/render_job.h"
#include "editor/ui/timeline_widget.h"
#include "media/fake_program.h"
#include "paths/paths.h"
#include "support/media_fixtures.h"
#include "support/project_history.h"
#include "support/fake_web_service.h"
#include "support/login_browser.h"
#include "support/temp_dir.h"
#include "upload/auth_store.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include <QTest>
#include <QThreadPool>
#include <QUndoStack>

#include <functional>
#include <optional>
#include <random>

using namespace vexo::editor;
using vexo::test::DialogAnswers;
using vexo::test::wait_until;

namespace {

QString text_of(const std::filesystem::path& path)
{
    return vexo::paths::to_qstring(path);
}

// Fixture for the window tests. Each test gets its own temporary folder and points LOCALAPPDATA
// into it. Once a window is given `answers` through set_dialog_host, its file choosers, message
// boxes, menus and dialogs are answered from `answers` and recorded there. Tests fill
// `answers.files` just before the action that asks for a file.
class WindowActionsTest : public ::testing::Test {
protected:
    // The order matters: `dir` already exists when this runs, and the data folder must be set
    // before any window is built.
    void SetUp() override
    {
        // A failed assertion here stops the test before any window is built, so a missing display
        // fails the test instead of skipping it.
        ASSERT_TRUE(vexo::test::on_x11()) << "needs a real X display (run through run_on_xvfb.sh)";
        vexo::test::use_headless_mpv_options();
        // The environment guard sits in an optional so it can be built here rather than when the
        // fixture is constructed. Members are destroyed in reverse order of declaration, so the
        // variable is restored before the temporary folder goes.
        data_env.emplace("LOCALAPPDATA", (dir / "data").string());
    }

    // A 2 s clip with sound, made once per test.
    std::filesystem::path clip(const std::string& name = "clip.mp4", double seconds = 2.0)
    {
        // The clip lands in the test's own folder, so tests that list that folder later see it
        // there.
        const auto path = dir / name;
        vexo::test::ClipSpec spec;
        spec.duration_s = seconds;
        // EXPECT rather than ASSERT: the path is returned even when making the clip failed, and
        // the test then fails at its first use.
        EXPECT_TRUE(vexo::test::make_clip(path, spec));
        return path;
    }

    // A saved project that holds `source` (1 s) and its sound.
    std::filesystem::path project_of(const std::filesystem::path& source, const std::string& name)
    {
        // The project holds one source, which adds a picture clip and a sound clip. That is why
        // the tests expect two clips after opening a project made here.
        Project saved;
        saved.add_source_clips(source, 1.0, "Import", "Import");
        const auto file = dir / name;
        EXPECT_TRUE(saved.save(file));
        return file;
    }

    // A saved project on a 320x240 canvas whose picture track joins a 1 s clip without
    // sound to a 1 s clip with it. Nothing has probed the sources yet.
    std::filesystem::path silent_then_sound_project()
    {
        // The silent clip comes first on the track, so a render that trusted the first source
        // alone would find no sound.
        vexo::test::ClipSpec silent_spec;
        silent_spec.duration_s = 1.0;
        silent_spec.audio = false;
        const auto silent = dir / "silent.mp4";
        EXPECT_TRUE(vexo::test::make_clip(silent, silent_spec));
        Project saved;
        saved.canvas_w = 320;
        saved.canvas_h = 240;
        saved.add_source_clips(silent, 1.0, "Import", "Import");
        // `clip` makes the second source at 1 s, so the joined track lasts 2 s. The render test
        // checks this length.
        saved.add_source_clips(clip("sound.mp4", 1.0), 1.0, "Import", "Import");
        const auto file = dir / "joined.vexoproj";
        EXPECT_TRUE(saved.save(file));
        return file;
    }

    // Shortcuts reach only the active window.
    static void show_active(ClipEditorWindow& window)
    {
        // Shortcuts sent with QTest::keySequence reach only the active window, so every test that
        // uses them calls this first. A failed assertion here returns only from this helper, not
        // from the test.
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Opens the menu by clicking its title in the menu bar, then clicks the entry.
    static void choose(ClipEditorWindow& window, const QString& menu_title, QAction* action)
    {
        // This drives the real menu bar with mouse clicks, so the path tested is the one a user
        // takes. It is not a direct call to trigger().
        QMenuBar* bar = window.menuBar();
        QMenu* menu = nullptr;
        // The top-level entry is found by its exact text, mnemonic ampersand included. If two
        // entries share a title, the last one wins.
        for (QAction* top : bar->actions()) {
            if (top->text() == menu_title)
                menu = top->menu();
        }
        ASSERT_NE(menu, nullptr) << menu_title.toStdString();
        // The bar is clicked at the centre of the entry that owns the found menu. actionGeometry
        // gives that entry's rectangle in bar coordinates.
        for (QAction* top : bar->actions()) {
            if (top->menu() == menu)
                QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
        }
        // The menu pops up asynchronously. Clicking before it is visible would land on nothing.
        ASSERT_TRUE(wait_until([&] { return menu->isVisible(); }, 5000));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        // The menu closes once the click has triggered the entry. Waiting for that keeps the next
        // step of the test from racing the popup.
        ASSERT_TRUE(wait_until([&] { return !menu->isVisible(); }, 5000));
    }

    // Renders to `out` from the menu, expecting a failure: its message's text, or empty.
    QString render_failure(ClipEditorWindow& window, const std::filesystem::path& out)
    {
        // One queued answer: the file the render chooser will receive.
        answers.files = {text_of(out)};
        choose(window, "&File", window.menu_actions()->render_project);
        // A render runs in the background and the status stays "Rendering project..." until it
        // ends. The wait allows up to 60 s for ffmpeg.
        EXPECT_TRUE(
            wait_until([&] { return window.status_text() != "Rendering project..."; }, 60000));
        EXPECT_EQ(window.status_text(), "Render failed");
        EXPECT_EQ(answers.messages.size(), 1u);
        // Indexing an empty list would be undefined, so the checks of the message's kind, title
        // and text only run when exactly one message arrived.
        if (answers.messages.size() != 1)
            return {};
        EXPECT_EQ(answers.messages[0].kind, MessageKind::Critical);
        EXPECT_EQ(answers.messages[0].title, "Render failed");
        return answers.messages[0].text;
    }

    // The temporary folder for this test. Every clip, project, render and the data folder live in
    // it.
    vexo::test::TempDir dir;
    std::optional<vexo::test::ScopedEnv> data_env;
    // Records what the window asked and was told, and holds the queued answers (files, menu
    // choices, dialog callbacks) that the window uses in order.
    DialogAnswers answers;
};

}  // namespace

TEST(MenuBarTest, MenusActionsShortcutsAndChecks)
{
    // A bare QMainWindow is enough: MenuBar builds its menus on the window given to it.
    QMainWindow window;
    MenuBar menu(&window);
    EXPECT_EQ(menu.menu_bar, window.menuBar());
    // One row per action: its exact text with mnemonic, its standard shortcut, and its check
    // state.
    struct Row {
        QAction* action;
        const char* text;
        QKeySequence::StandardKey key;
        // 0 means checkable and unchecked, 1 means checkable and checked.
        int checked;  // -1 not checkable
    };
    const Row rows[] = {
        {menu.new_project, "&New Project", QKeySequence::New, -1},
        {menu.open_project, "&Open Project...", QKeySequence::Open, -1},
        {menu.save_project, "&Save Project", QKeySequence::Save, -1},
        {menu.save_project_as, "Save Project &As...", QKeySequence::SaveAs, -1},
        {menu.set_output_dir, "Set Output &Folder...", QKeySequence::UnknownKey, -1},
        {menu.import_clip, "&Import Clip...", QKeySequence::UnknownKey, -1},
        {menu.export_single, "E&xport Single Clip...", QKeySequence::UnknownKey, -1},
        {menu.render_project, "&Render Project...", QKeySequence::UnknownKey, -1},
        {menu.exit, "E&xit", QKeySequence::Quit, -1},
        {menu.undo, "&Undo", QKeySequence::Undo, -1},
        {menu.redo, "&Redo", QKeySequence::Redo, -1},
        {menu.delete_selected, "&Delete Selected Clip", QKeySequence::Delete, -1},
        {menu.preferences, "&Preferences...", QKeySequence::UnknownKey, -1},
        {menu.snap_to_keyframes, "Snap to keyframes", QKeySequence::UnknownKey, 1},
        {menu.show_inspector, "Inspector", QKeySequence::UnknownKey, 1},
        {menu.show_bin, "Project Bin", QKeySequence::UnknownKey, 1},
        {menu.show_mixer, "Audio Mixer", QKeySequence::UnknownKey, 0},
        {menu.reset_layout, "Reset Layout", QKeySequence::UnknownKey, -1},
        {menu.login, "Login (Discord)", QKeySequence::UnknownKey, -1},
        {menu.logout, "Logout", QKeySequence::UnknownKey, -1},
    };
    // UnknownKey stands for no shortcut. QKeySequence::keyBindings returns an empty list for it,
    // so an entry without a shortcut must have none at all.
    for (const Row& row : rows) {
        ASSERT_NE(row.action, nullptr) << row.text;
        EXPECT_EQ(row.action->text(), row.text);
        EXPECT_EQ(row.action->shortcuts(), QKeySequence::keyBindings(row.key)) << row.text;
        EXPECT_EQ(row.action->isCheckable(), row.checked >= 0) << row.text;
        if (row.checked >= 0) {
            EXPECT_EQ(row.action->isChecked(), row.checked == 1) << row.text;
        }
        // On a bare MenuBar every entry is enabled, including Logout. The window disables Logout
        // itself when no account is stored, as LogoutWithoutAccountAndExit shows.
        EXPECT_TRUE(row.action->isEnabled()) << row.text;
    }
    QStringList titles;
    for (QAction* top : window.menuBar()->actions())
        titles << top->text();
    // Top-level order is part of the check: File, Edit, View, Account.
    EXPECT_EQ(titles, QStringList({"&File", "&Edit", "&View", "&Account"}));
    // Separators sit where the menus group their entries.
    QStringList file;
    // The File menu is reached as the QMenu parent of New Project. If New Project had no
    // associated objects, the list would stay empty and the comparison below would fail.
    for (QAction* a : menu.new_project->associatedObjects().isEmpty()
                          ? QList<QAction*>()
                          : qobject_cast<QMenu*>(menu.new_project->parent())->actions())
        file << (a->isSeparator() ? "|" : a->text());
    // The expected string fixes both the order of entries and the two separators, written as "|",
    // that split File into three groups.
    EXPECT_EQ(file.join(','),
              "&New Project,&Open Project...,&Save Project,Save Project &As...,|,"
              "Set Output &Folder...,&Import Clip...,E&xport Single Clip...,"
              "&Render Project...,|,E&xit");
}

TEST_F(WindowActionsTest, SaveOpenAndNewProjectThroughTheMenus)
{
    // `clip()` makes the default 2 s clip.mp4 in the test folder. The window opens it as its
    // starting clip.
    const auto source = clip();
    ClipEditorWindow window(source);
    window.set_dialog_host(answers);
    show_active(window);
    // The window loads its clip asynchronously. The menus are only used once the clip is shown.
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    MenuBar& menu = *window.menu_actions();
    // A reference to the window's own project, so later checks see every change made through the
    // menus.
    Project& project = *window.edited_project();

    // Save without a project file asks where; cancelling saves nothing.
    answers.files = {""};
    choose(window, "&File", menu.save_project);
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].caption, "Save project as");
    // The chooser starts in the clip's folder, with project.vexoproj as the suggested name.
    EXPECT_EQ(answers.asked[0].start, text_of(dir / "project.vexoproj"));
    EXPECT_EQ(answers.asked[0].filter, "Vexo Project (*.vexoproj);;JSON (*.json);;All (*.*)");
    EXPECT_TRUE(window.project_file().empty());

    // A target that cannot be written stays the target of later saves.
    const auto unwritable = dir / "no such folder" / "p.vexoproj";
    // The parent folder does not exist, so writing fails.
    answers.files = {text_of(unwritable)};
    choose(window, "&File", menu.save_project_as);
    EXPECT_EQ(window.status_text(), "Save failed");
    // The failed target is still remembered as the project file. A later Save would try it again.
    EXPECT_EQ(window.project_file(), unwritable);

    // A name with a space and a non-ASCII letter, to check that the path survives the round trip
    // through QString.
    const auto saved = dir / "edit ü.vexoproj";
    answers.files = {text_of(saved)};
    choose(window, "&File", menu.save_project_as);
    EXPECT_EQ(window.status_text(), "Saved");
    ASSERT_TRUE(std::filesystem::exists(saved));

    // New Project empties the clips as one undo step, and starts a project without a file
    // or a clip.
    const std::vector<ProjectClip> before = project.clips;
    choose(window, "&File", menu.new_project);
    EXPECT_EQ(window.status_text(), "New project");
    EXPECT_TRUE(project.clips.empty());
    EXPECT_EQ(window.windowTitle(), "Vexo Clips Editor");
    EXPECT_TRUE(window.current_clip().empty());
    EXPECT_TRUE(window.project_file().empty());
    // index() - 1 is the command most recently pushed, so the newest step is named "New Project".
    EXPECT_EQ(project.undo_stack->text(project.undo_stack->index() - 1), "New Project");
    // Undo and Redo through their shortcuts. This works because show_active made the window
    // active.
    QTest::keySequence(&window, QKeySequence::Undo);
    EXPECT_EQ(project.clips.size(), before.size());
    QTest::keySequence(&window, QKeySequence::Redo);
    EXPECT_TRUE(project.clips.empty());

    // Opening: cancelled, a broken file, then the saved project.
    answers.files = {"", text_of(vexo::test::write_file(dir / "broken.vexoproj", "[1,2]")),
                     text_of(saved)};
    choose(window, "&File", menu.open_project);
    EXPECT_EQ(window.status_text(), "New project");
    EXPECT_EQ(answers.asked.back().caption, "Load project");
    EXPECT_EQ(answers.asked.back().start, text_of(dir.path()));
    EXPECT_EQ(answers.asked.back().filter, "Vexo Project (*.vexoproj *.json);;All (*.*)");
    choose(window, "&File", menu.open_project);
    EXPECT_EQ(window.status_text(), "Load failed: not a project: the file holds no JSON object");
    EXPECT_TRUE(window.project_file().empty());
    // The third open uses the Open shortcut, not the menu, to show that both reach the same slot.
    QTest::keySequence(&window, QKeySequence::Open);
    EXPECT_EQ(window.status_text(), "Loaded <- edit ü.vexoproj");
    EXPECT_EQ(window.project_file(), saved);
    // The saved project had one source, so two clips: its picture and its sound.
    ASSERT_EQ(project.clips.size(), 2u);
    EXPECT_EQ(project.clips[0].source, source);
    // Loading starts a fresh history, so New Project cannot be undone back into the loaded file.
    EXPECT_EQ(project.undo_stack->count(), 0);
}

// A save that fails says why in a box and keeps the earlier file. Its target stays: the next
// Save tries that file again and says so again.
TEST_F(WindowActionsTest, AFailedSaveNamesTheFileAndTheReasonAndKeepsTheEarlierFile)
{
    vexo::test::SmallTmpfs disk(256);
    // Mounting a small tmpfs needs rights the runner may lack, so the test is skipped rather than
    // failed.
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here (needs root)";
    const auto source = clip();
    ClipEditorWindow window(source);
    window.set_dialog_host(answers);
    show_active(window);
    ASSERT_TRUE(vexo::test::wait_for_clip(window));

    // File permissions do not stop root: the folder is mounted read-only over itself.
    const auto in_read_only = vexo::test::write_file(dir / "read-only" / "p.vexoproj", "earlier");
    // A read-only bind mount stops even root, which file permissions would not.
    const vexo::test::ScopedReadOnlyFolder read_only(in_read_only.parent_path());
    ASSERT_TRUE(read_only.ok());
    const auto on_full_disk = vexo::test::write_file(disk.path() / "p.vexoproj", "earlier");
    // The disk is filled after the earlier file exists. The filling creates the "ballast" file
    // seen in names_after.
    disk.fill();

    struct Row {
        const char* what;
        std::filesystem::path file;
        const char* reason;
        // The expected listing of the target's folder after both saves. Anything more would be a
        // leftover temporary file.
        std::vector<std::string> names_after;  // of the file's folder
    };
    const Row rows[] = {
        {"a read-only folder", in_read_only, "Read-only file system", {"p.vexoproj"}},
        {"a full disk", on_full_disk, "No space left on device", {"ballast", "p.vexoproj"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        answers.messages.clear();
        // The Save As answer sets the target. The Save shortcut then tries the same file without
        // asking, which gives two warnings per row.
        answers.files = {text_of(row.file)};
        choose(window, "&File", window.menu_actions()->save_project_as);
        QTest::keySequence(&window, QKeySequence::Save);
        EXPECT_EQ(window.status_text(), "Save failed");
        EXPECT_EQ(window.project_file(), row.file);
        ASSERT_EQ(answers.messages.size(), 2u);
        for (const auto& message : answers.messages) {
            EXPECT_EQ(message.kind, MessageKind::Warning);
            EXPECT_EQ(message.title, "Save failed");
            // Each warning names the file and carries the system's reason text, such as "No space
            // left on device".
            EXPECT_TRUE(message.text.contains(text_of(row.file))) << message.text.toStdString();
            EXPECT_TRUE(message.text.contains(row.reason)) << message.text.toStdString();
        }
        EXPECT_EQ(vexo::test::read_file(row.file), "earlier");
        // The folder lists only what was there before, so a failed save leaves no partial or
        // temporary file behind.
        EXPECT_EQ(vexo::test::file_names(row.file.parent_path()), row.names_after);
    }
}

// Open Project lists only known extensions: a bare name gets the project's, a name with any
// extension is kept as typed.
TEST_F(WindowActionsTest, SaveAsGivesABareNameTheProjectExtension)
{
    const auto source = clip();
    ClipEditorWindow window(source);
    window.set_dialog_host(answers);
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    // Each row pairs the typed name with the file expected on disk. Only the name without any
    // extension gets ".vexoproj" added.
    const std::pair<const char*, const char*> rows[] = {
        {"special", "special.vexoproj"}, {"a.json", "a.json"}, {"my.clip", "my.clip"}};
    for (const auto& [typed, saved] : rows) {
        SCOPED_TRACE(typed);
        answers.files = {text_of(dir / typed)};
        choose(window, "&File", window.menu_actions()->save_project_as);
        // The window gives the chooser "vexoproj" as its default suffix. That suffix is where the
        // bare name's extension comes from.
        EXPECT_EQ(answers.asked.back().default_suffix, QStringLiteral("vexoproj"));
        EXPECT_EQ(window.status_text(), "Saved");
        EXPECT_EQ(window.project_file(), dir / saved);
        Project loaded;
        EXPECT_TRUE(loaded.load(dir / saved));
        // The window opened with one source, so every saved project loads back with two clips.
        EXPECT_EQ(loaded.clips.size(), 2u);
    }
    // No file without an extension was written beside the one that got ".vexoproj".
    EXPECT_FALSE(std::filesystem::exists(dir / "special"));
}

// The real chooser adds the extension before it asks whether to replace a file: a bare name
// never replaces the project of that name unasked.
TEST_F(WindowActionsTest, TheRealChooserAsksBeforeABareNameReplacesAProject)
{
    // Qt's own chooser on every desktop, so that the test can answer it.
    struct QtsOwnChooser {
        // Qt's own file dialog is used instead of the desktop's, so its widgets can be found and
        // driven. The attribute is cleared again when this object leaves scope at the end of the
        // test.
        QtsOwnChooser() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true); }
        ~QtsOwnChooser() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false); }
    } own_chooser;
    const auto source = clip();
    // Without set_dialog_host the window shows its real choosers and message boxes. The timer in
    // the lambda below answers them.
    ClipEditorWindow window(source);  // the real dialogs
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    // A project file already exists under the name the bare name will expand to.
    const auto existing = vexo::test::write_file(dir / "special.vexoproj", "earlier");

    // Types the bare name and answers the question to replace with `replace`, then cancels
    // the chooser when it is still open.
    QStringList questions;
    // trigger() runs the chooser modally and returns only once it is closed. Meanwhile the 20 ms
    // timer looks at the active modal widget and answers it.
    const auto save_as_special = [&](QMessageBox::StandardButton replace) {
        // Per call: the first time the chooser is seen, the name is typed. Any later time, the
        // chooser is cancelled, as happens after a "No".
        bool typed = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // A message box is the replace question. Its text is recorded, then `replace` is
            // clicked.
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                questions.append(box->text());
                box->button(replace)->click();
            } else if (auto* chooser = qobject_cast<QFileDialog*>(modal)) {
                // "fileNameEdit" is the object name of the name field in Qt's own file dialog.
                auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
                if (name && !typed) {
                    typed = true;
                    name->setText("special");
                    // Later, from the chooser's loop: the question it asks runs a loop of its
                    // own, and this timer fires in none nested inside its own slot.
                    QTimer::singleShot(0, chooser, [chooser] {
                        // Called through QDialog, accept() still runs the file dialog's own
                        // override. That override adds the suffix and asks whether to replace.
                        static_cast<QDialog*>(chooser)->accept();  // public there
                    });
                } else {
                    chooser->reject();
                }
            }
        });
        // The timer lives on the lambda's stack and stops when the lambda returns.
        answer.start(20);
        window.menu_actions()->save_project_as->trigger();
    };

    // Answering No returns to the chooser, which the timer then cancels. The earlier file keeps
    // its contents and no project file is set.
    save_as_special(QMessageBox::No);
    ASSERT_EQ(questions.size(), 1);
    // The question already names the file with the extension added, so the bare name was expanded
    // before the check.
    EXPECT_TRUE(questions[0].contains("special.vexoproj")) << questions[0].toStdString();
    EXPECT_EQ(vexo::test::read_file(existing), "earlier");
    EXPECT_TRUE(window.project_file().empty());

    // Answering Yes replaces the existing file. The second question brings the count to 2.
    save_as_special(QMessageBox::Yes);
    EXPECT_EQ(questions.size(), 2);
    EXPECT_EQ(window.status_text(), "Saved");
    EXPECT_EQ(window.project_file(), existing);
    Project loaded;
    // The replaced file must now load as a project, so the window's own data really was written
    // over "earlier".
    EXPECT_TRUE(loaded.load(existing));
    EXPECT_FALSE(std::filesystem::exists(dir / "special"));
}

// Whatever puts a timeline of its own in place of a loaded project leaves that project's
// file alone: the next Save asks where.
TEST_F(WindowActionsTest, ANewTimelineNeverSavesOverTheLoadedProject)
{
    const auto first = clip("first.mp4", 1.0);
    const auto other = clip("other.mp4", 1.0);
    // This project holds `other`, a source apart from the window's starting clip.
    const auto earlier_file = project_of(other, "earlier.vexoproj");
    // The earlier file's bytes are kept so the end of each row can prove that they never changed.
    const std::string earlier_bytes = vexo::test::read_file(earlier_file);

    struct Row {
        const char* what;
        std::function<void(ClipEditorWindow&)> act;
        std::size_t clips;
        QString title;
    };
    // Each row replaces the loaded project in its own way. The row also gives the clip count and
    // window title that result.
    const Row rows[] = {
        {"New Project",
         [](ClipEditorWindow& window) {
             choose(window, "&File", window.menu_actions()->new_project);
         },
         0, "Vexo Clips Editor"},
        // As the dock's Open Trimmer does with a window still open.
        {"another clip", [&](ClipEditorWindow& window) { window.open_clip(other); }, 2,
         "Vexo Clips - other.mp4"},
        {"a double-click in the Project Bin",
         [](ClipEditorWindow& window) {
             // After the project is loaded, the bin lists its source, so item 0 is other.mp4.
             QListWidget* list = window.bin_dock()->list_widget();
             ASSERT_GT(list->count(), 0);
             // A double-click's events: a click, then the second press.
             const QPoint row_centre = list->visualItemRect(list->item(0)).center();
             // QTest::mouseDClick sends only the second press and the double-click event. The
             // single click before it completes the sequence a real double-click produces.
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_centre);
             QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row_centre);
         },
         2, "Vexo Clips - other.mp4"},
    };
    // A fresh window per row, so no row sees state left by the one before.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ClipEditorWindow window(first);
        window.set_dialog_host(answers);
        show_active(window);
        ASSERT_TRUE(vexo::test::wait_for_clip(window));
        answers.files = {text_of(earlier_file)};
        choose(window, "&File", window.menu_actions()->open_project);
        ASSERT_EQ(window.project_file(), earlier_file);

        row.act(window);
        ASSERT_TRUE(vexo::test::wait_for_clip(window));
        EXPECT_EQ(window.edited_project()->clips.size(), row.clips);
        EXPECT_EQ(window.windowTitle(), row.title);
        // Whatever replaced the timeline also forgot the loaded file. Otherwise the Save below
        // would write over it.
        EXPECT_TRUE(window.project_file().empty());

        // A new file per row, named after the row.
        const auto fresh = dir / (std::string(row.what) + ".vexoproj");
        answers.asked.clear();
        answers.files = {text_of(fresh)};
        QTest::keySequence(&window, QKeySequence::Save);
        // Exactly one chooser was opened, with the Save As caption. Save asked, instead of writing
        // silently to some remembered file.
        EXPECT_EQ(answers.asked.size(), 1u);
        for (const auto& asked : answers.asked)
            EXPECT_EQ(asked.caption, "Save project as");
        EXPECT_EQ(window.status_text(), "Saved");
        EXPECT_EQ(window.project_file(), fresh);
        EXPECT_TRUE(vexo::test::read_file(earlier_file) == earlier_bytes)
            << "the earlier project file changed";
    }
}

// A clip being opened or imported belongs to the timeline of its time: once a project is
// loaded, a new one begun or another clip opened, its probe's late answer changes nothing.
TEST_F(WindowActionsTest, ReplacingTheTimelineAbandonsWhatIsStillBeingProbed)
{
    // Only this clip's probes will be held, so `other` and the project file load at once.
    const auto slow = clip("slow.mp4", 1.0);
    const auto other = clip("other.mp4", 1.0);
    const auto project_file = project_of(other, "other.vexoproj");

    struct Row {
        const char* what;
        std::function<void(ClipEditorWindow&)> act;
        std::size_t clips;
    };
    const Row rows[] = {
        {"Open Project",
         [&](ClipEditorWindow& window) {
             answers.files = {text_of(project_file)};
             window.on_open_project();
             ASSERT_EQ(window.status_text(), "Loaded <- other.vexoproj");
         },
         2},
        {"New Project", [](ClipEditorWindow& window) { window.on_new_project(); }, 0},
        {"another clip", [&](ClipEditorWindow& window) { window.open_clip(other); }, 2},
    };
    // Each replacing action runs twice: once while the slow clip is being opened, once while it is
    // being imported through the bin. That makes six cases.
    for (const bool importing : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) +
                         (importing ? " during an import" : " during an open"));
            // Every probe of the slow clip waits until released.
            const vexo::test::HeldProgram ffprobe("ffprobe", "*slow.mp4*");
            // An empty window, so the slow clip is the only thing being loaded.
            ClipEditorWindow window({});
            window.set_dialog_host(answers);
            if (importing) {
                answers.files = {text_of(slow)};
                window.on_import_clip();
            } else {
                window.open_clip(slow);
            }
            // Nonzero once a probe of the slow clip has started and is waiting. The replacement
            // below must happen while the probe is still unanswered.
            ASSERT_NE(ffprobe.wait_for_held_run(), 0);

            row.act(window);
            // The window must show the new timeline before the late answer arrives.
            ASSERT_TRUE(vexo::test::wait_for_clip(window));
            const Project& project = *window.edited_project();
            // The step count and status after the replacement. The slow probe's late answer must
            // change neither.
            const int steps = project.undo_stack->count();
            const QString status = window.status_text();
            ffprobe.release();
            // Letting the probe finish is not enough. The bin's queue must be empty, the pool's
            // workers done, and their queued results delivered before checking that nothing
            // changed.
            ASSERT_TRUE(wait_until([&] { return window.bin_dock()->imports_waiting() == 0; }));
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();

            EXPECT_EQ(project.clips.size(), row.clips);
            // Only clips of `other` remain, so nothing from the slow clip slipped in.
            for (const ProjectClip& c : project.clips)
                EXPECT_EQ(c.source, other);
            EXPECT_EQ(project.undo_stack->count(), steps);
            EXPECT_EQ(window.status_text(), status);
            // The clip given up can be opened again.
            window.open_clip(slow);
            // The abandoned attempt does not block a new open of the same clip: the window reports
            // that it is opening again.
            EXPECT_TRUE(window.opening_clip());
        }
    }
}

TEST_F(WindowActionsTest, OutputFolderKeepsThePlatformSeparator)
{
    ClipEditorWindow window({});
    window.set_dialog_host(answers);
    // The first answer cancels and the second picks a folder that does not yet exist.
    answers.files = {"", text_of(dir / "out")};
    choose(window, "&File", window.menu_actions()->set_output_dir);
    EXPECT_EQ(answers.asked.back().caption, "Output folder");
    // A cancelled choice leaves the status of the empty project untouched.
    EXPECT_EQ(window.status_text(), "Empty project — File → Import Clip to begin");
    choose(window, "&File", window.menu_actions()->set_output_dir);
    EXPECT_EQ(window.status_text(), "Output -> " + text_of(dir / "out"));
    EXPECT_EQ(window.output_folder(), dir / "out");
    // The chosen folder is kept as an absolute path.
    EXPECT_TRUE(std::filesystem::path(window.output_folder()).is_absolute());

    // Export Single Clip only points the user to the inspector. It starts no export from the menu.
    choose(window, "&File", window.menu_actions()->export_single);
    EXPECT_EQ(window.status_text(), "Export Single Clip - see Inspector > Source");
}

TEST_F(WindowActionsTest, ImportDeleteAndContextMenu)
{
    // The space in the name checks that the path reaches ffprobe whole. The 3 s length is read
    // back below from the probe.
    const auto second = clip("second clip.mp4", 3.0);
    ClipEditorWindow window({});
    window.set_dialog_host(answers);
    show_active(window);
    Project& project = *window.edited_project();
    MenuBar& menu = *window.menu_actions();

    // Import goes through the bin, with the real ffprobe.
    answers.files = {text_of(second)};
    choose(window, "&File", menu.import_clip);
    ASSERT_TRUE(wait_until([&] { return window.bin_dock()->imports_waiting() == 0; }));
    ASSERT_EQ(project.clips.size(), 2u);
    // The clip's out-point comes from the probed length, so about 3 s.
    EXPECT_NEAR(project.clips[0].t_out, 3.0, 0.1);
    // The import adds its sound clip as the step at index 1 of the history.
    EXPECT_EQ(project.undo_stack->text(1), "Import Audio");
    EXPECT_EQ(window.bin_dock()->findChild<QListWidget*>()->count(), 2);

    // Delete with nothing selected does nothing; with a selection one undo step.
    const int steps = project.undo_stack->count();
    // With no clip selected, Delete pushes no step.
    QTest::keySequence(&window, QKeySequence::Delete);
    EXPECT_EQ(project.undo_stack->count(), steps);
    TimelineWidget& timeline = *window.timeline_widget();
    // clip_box gives the clip's rectangle in viewport coordinates, so a click at its centre
    // selects clip 1.
    const QRect box = timeline.clip_box(project.clips[1]);
    QTest::mouseClick(timeline.viewport(), Qt::LeftButton, {}, box.center());
    ASSERT_EQ(timeline.selected_clip, 1);
    // Deleting through the Edit menu removes the selected clip. The removal is a single undo step
    // named "Remove Clip".
    choose(window, "&Edit", menu.delete_selected);
    EXPECT_EQ(project.clips.size(), 1u);
    EXPECT_EQ(project.undo_stack->text(project.undo_stack->index() - 1), "Remove Clip");
    // The selection pointed past the end: it is dropped rather than left dangling.
    EXPECT_EQ(timeline.selected_clip, -1);

    // The context menu: three entries; any choice for no clip does nothing.
    answers.menu_choices = {"Delete clip"};
    // Index -1 stands for a right-click on no clip. The menu still shows its three entries, but
    // the chosen one changes nothing.
    window.on_clip_context_menu(-1, QPoint(10, 10));
    EXPECT_EQ(answers.menu_seen, QStringList({"Split @ scrub", "Delete clip", "Detach audio"}));
    EXPECT_EQ(project.clips.size(), 1u);
    answers.menu_choices = {"Detach audio"};
    // Detaching leaves clip 0 with link_group 0.
    window.on_clip_context_menu(0, QPoint(10, 10));
    EXPECT_EQ(project.clips[0].link_group, 0);
    // The player has no position before the preview loaded: a negative offset splits nothing.
    answers.menu_choices = {"Split @ scrub"};
    // The preview never loaded in this empty window, so the player has no position and the split
    // is skipped. The one clip is still there for the delete that follows.
    window.on_clip_context_menu(0, QPoint(10, 10));
    answers.menu_choices = {"Delete clip"};
    window.on_clip_context_menu(0, QPoint(10, 10));
    EXPECT_TRUE(project.clips.empty());

    // Moves and trims from the timeline become one step each.
    QTest::keySequence(&window, QKeySequence::Undo);
    // Clip 0 gets timeline_start 1.5.
    window.on_clip_moved(0, 0, 1.5);
    EXPECT_EQ(project.clips[0].timeline_start, 1.5);
    window.on_clip_trimmed(0, 0.5, 2.0);
    EXPECT_EQ(project.undo_stack->text(project.undo_stack->index() - 1), "Trim Clip");
    EXPECT_EQ(project.clips[0].t_in, 0.5);
    // Index 5 is out of range. The check shows the newest step is still the earlier trim, so no
    // step was pushed.
    window.on_clip_trimmed(5, 0.5, 2.0);  // no such clip
    EXPECT_EQ(project.undo_stack->text(project.undo_stack->index() - 1), "Trim Clip");
}

TEST_F(WindowActionsTest, RenderFromTheMenuWithTheRealFfmpeg)
{
    const auto source = clip("source.mp4", 2.0);
    ClipEditorWindow window(source);
    window.set_dialog_host(answers);
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    // Shown so the menus can be clicked. Focus is not needed, since no shortcut is used here.
    window.show();
    MenuBar& menu = *window.menu_actions();

    // An earlier good render stays until the new one has succeeded.
    const auto out = dir / "out dir" / "render ü.mp4";
    // A file already stands at the target. It must survive until the new render is complete.
    vexo::test::write_file(out, "earlier render");
    answers.files = {text_of(out)};
    choose(window, "&File", menu.render_project);
    EXPECT_EQ(answers.asked.back().caption, "Render project to");
    EXPECT_EQ(answers.asked.back().start, text_of(dir / "vexo-project.mp4"));
    EXPECT_EQ(answers.asked.back().filter, "MP4 (*.mp4);;All (*.*)");
    EXPECT_EQ(window.status_text(), "Rendering project...");
    // While ffmpeg still runs, the target still holds the earlier bytes, so the render is written
    // elsewhere first.
    EXPECT_EQ(vexo::test::read_file(out), "earlier render");
    ASSERT_TRUE(wait_until([&] { return window.status_text() != "Rendering project..."; }, 60000));
    EXPECT_EQ(window.status_text(), "Rendered -> render ü.mp4");
    EXPECT_TRUE(answers.messages.empty());
    // The source is 2 s long and the render must match it within 0.15 s, with both a picture and a
    // sound stream.
    EXPECT_NEAR(vexo::test::probe_duration_s(out), 2.0, 0.15);
    EXPECT_EQ(vexo::test::probe_stream_types(out), QStringList({"video", "audio"}));
    // The earlier file's access rights, not a temporary file's private ones.
    EXPECT_NE(std::filesystem::status(out).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "out dir"),
                            std::filesystem::directory_iterator()),
              1);

    // Rendered again while a player still has that render open: the new one is kept beside
    // it, under the name the status gives.
    const std::string first_render = vexo::test::file_digest(out);
    answers.files = {text_of(out)};
    choose(window, "&File", menu.render_project);
    const QList<RenderJob*> jobs = window.findChildren<RenderJob*>();
    ASSERT_FALSE(jobs.isEmpty());
    // findChildren lists children in creation order, so the last is the job just started, even
    // while an earlier job still waits for deletion.
    RenderJob* job = jobs.back();  // the newest, should the last one's deletion wait
    RenderFileCalls held = platform_render_file_calls();
    // Moves onto `out` fail as if the file were held open by another program, with EBUSY. Every
    // other move goes to the platform call.
    held.move = [out, move = held.move](const std::filesystem::path& from,
                                        const std::filesystem::path& to, std::error_code& ec) {
        if (to != out)
            return move(from, to, ec);
        ec = std::make_error_code(std::errc::device_or_resource_busy);
        return false;
    };
    // The calls are swapped while ffmpeg is still running, before the job makes its final move.
    job->set_file_calls(held);
    ASSERT_TRUE(wait_until([&] { return window.status_text() != "Rendering project..."; }, 60000));
    // The job fell back to the next free name, "(2)". The status names both the kept file and the
    // busy one.
    EXPECT_EQ(window.status_text(),
              "Rendered -> render ü (2).mp4 (render ü.mp4 is open in another program)");
    EXPECT_TRUE(answers.messages.empty());
    const auto kept = dir / "out dir" / "render ü (2).mp4";
    EXPECT_NEAR(vexo::test::probe_duration_s(kept), 2.0, 0.15);
    EXPECT_EQ(vexo::test::probe_stream_types(kept), QStringList({"video", "audio"}));
    // The busy file still holds the first render.
    EXPECT_EQ(vexo::test::file_digest(out), first_render);

    // Rendering over a source of the project is refused before anything starts, also when
    // the path is spelled another way.
    const auto source_bytes = vexo::test::read_file(source);
    // The target names the source through "./". The refusal must compare the resolved paths, not
    // the text.
    answers.files = {text_of(dir / "." / "source.mp4")};
    choose(window, "&File", menu.render_project);
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_EQ(answers.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(answers.messages[0].title, "Render refused");
    // The warning names the source as the project knows it.
    EXPECT_TRUE(answers.messages[0].text.contains(text_of(source)));
    EXPECT_EQ(window.status_text(), "Render refused");
    EXPECT_EQ(vexo::test::read_file(source), source_bytes);

    // Cancelled: nothing.
    answers.files = {""};
    choose(window, "&File", menu.render_project);
    // A cancelled chooser starts nothing and leaves the last status in place.
    EXPECT_EQ(window.status_text(), "Render refused");
}

TEST_F(WindowActionsTest, RenderRightAfterLoadingUsesTheSourcesRealTracks)
{
    const auto project_file = silent_then_sound_project();
    // Rendered before the event loop ever runs, so before the preview probed anything,
    // and once the preview had its time.
    for (const int settle_ms : {0, 1000}) {
        SCOPED_TRACE(settle_ms);
        // A fresh window per pass, so the second pass starts with nothing probed.
        ClipEditorWindow window({});
        window.set_dialog_host(answers);
        answers.messages.clear();
        const std::string name = "render " + std::to_string(settle_ms) + ".mp4";
        const auto out = dir / name;
        // Two answers: the first for the open chooser, the second for the render's.
        answers.files = {text_of(project_file), text_of(out)};
        // The slots are called directly, not through the menus. With a settle time of 0, no event
        // is processed between the load and the render.
        window.on_open_project();
        ASSERT_EQ(window.status_text(), "Loaded <- joined.vexoproj");
        if (settle_ms > 0)
            QTest::qWait(settle_ms);
        window.on_render_project();
        EXPECT_EQ(window.status_text(), "Rendering project...");
        ASSERT_TRUE(
            wait_until([&] { return window.status_text() != "Rendering project..."; }, 60000));
        EXPECT_EQ(window.status_text(), QString::fromStdString("Rendered -> " + name));
        for (const auto& message : answers.messages)
            ADD_FAILURE() << message.text.toStdString();
        // Although the first source is silent, the render has a sound stream and lasts 1 s + 1 s.
        EXPECT_EQ(vexo::test::probe_stream_types(out), QStringList({"video", "audio"}));
        EXPECT_NEAR(vexo::test::probe_duration_s(out), 2.0, 0.15);
        // What the render learnt serves the preview and later renders too.
        const auto known = window.edited_project()->source_info.find(dir / "silent.mp4");
        ASSERT_NE(known, window.edited_project()->source_info.end());
        EXPECT_EQ(known->second.audio_tracks, 0);
    }
}

TEST_F(WindowActionsTest, ARenderIsOfTheProjectAsItWasAtTheClick)
{
    const auto red = dir / "red.mp4";
    const auto blue = dir / "blue.mp4";
    // Different colours and lengths (1 s red, 2 s blue) let the output's length and picture show
    // which timeline was rendered.
    ASSERT_TRUE(vexo::test::make_colour_clip(red, {"red"}, 1.0));
    ASSERT_TRUE(vexo::test::make_colour_clip(blue, {"blue"}, 2.0));
    Project saved;
    saved.canvas_w = 320;
    saved.canvas_h = 240;
    saved.add_source_clips(red, 1.0, "Import", "Import");
    const auto project_file = dir / "red.vexoproj";
    ASSERT_TRUE(saved.save(project_file));
    // Every probe of the red clip waits until released; the blue clip's answers at once.
    const vexo::test::HeldProgram ffprobe("ffprobe", "*red.mp4*");

    ClipEditorWindow window({});
    window.set_dialog_host(answers);
    const auto out = dir / "render.mp4";
    answers.files = {text_of(project_file), text_of(out)};
    window.on_open_project();
    ASSERT_EQ(window.status_text(), "Loaded <- red.vexoproj");
    window.on_render_project();
    ASSERT_EQ(window.status_text(), "Rendering project...");
    // The render is now waiting on its probe of red, after the click but before ffmpeg has
    // started.
    ASSERT_NE(ffprobe.wait_for_held_run(), 0);
    // Another clip opened in the same window while the render's probe waits, as the dock's
    // Open Trimmer does.
    window.open_clip(blue);
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    ASSERT_EQ(window.edited_project()->clips.at(0).source, blue);

    // Once released, the render goes on with the project as it was at the click.
    ffprobe.release();
    ASSERT_TRUE(wait_until([&] { return window.status_text().startsWith("Render"); }, 60000));
    EXPECT_EQ(window.status_text(), "Rendered -> render.mp4");
    for (const auto& message : answers.messages)
        ADD_FAILURE() << message.text.toStdString();
    // About 1 s, the red clip's length, where blue would have made 2 s.
    EXPECT_NEAR(vexo::test::probe_duration_s(out), 1.0, 0.15);
    const auto frame = dir / "frame.png";
    // One frame taken from the middle of the render, to check its colour.
    ASSERT_TRUE(vexo::test::run_ffmpeg(
        {"-ss", "0.5", "-i", text_of(out), "-frames:v", "1", text_of(frame)}));
    const QColor centre = vexo::test::centre_colour(QImage(text_of(frame)));
    EXPECT_TRUE(vexo::test::mostly_red(centre)) << centre.name().toStdString();
}

TEST_F(WindowActionsTest, ClosingTheWindowMidRenderLeavesNothingBehind)
{
    // An 8 s clip makes the render still be running when the window closes 300 ms in.
    const auto source = clip("long.mp4", 8.0);
    const auto out = dir / "out" / "render.mp4";
    // The folder exists beforehand, so it can be checked for emptiness afterwards.
    std::filesystem::create_directories(out.parent_path());
    {
        ClipEditorWindow window(source);
        window.set_dialog_host(answers);
        ASSERT_TRUE(vexo::test::wait_for_clip(window));
        answers.files = {text_of(out)};
        choose(window, "&File", window.menu_actions()->render_project);
        ASSERT_EQ(window.status_text(), "Rendering project...");
        QTest::qWait(300);
    }
    // deleteLater'd objects are only freed when deferred deletes are processed. Running them here
    // makes any cleanup they do happen before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Neither the render nor a temporary file is left in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(out.parent_path()));
}

TEST_F(WindowActionsTest, FailedRenderShowsTheEndOfFfmpegsErrorsAndKeepsTheEarlierFile)
{
    const auto source = clip("source.mp4", 1.0);
    ClipEditorWindow window(source);
    window.set_dialog_host(answers);
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    Project& project = *window.edited_project();
    // A source that vanished, with a name long enough that ffmpeg's errors pass 800 characters.
    ProjectClip gone = project.clips[0];
    gone.source = dir / (std::string(200, 'x') + ".mp4");
    // replace_clip puts the broken copy in place under the step name "test".
    project.replace_clip(0, gone, "test");
    const auto out = dir / "render.mp4";
    vexo::test::write_file(out, "earlier render");

    const QString message = render_failure(window, out);
    // Exactly 800 characters: the message keeps a fixed-size end of ffmpeg's errors. That end
    // still holds the reason.
    EXPECT_EQ(message.size(), 800);
    EXPECT_TRUE(message.contains("No such file or directory"));
    EXPECT_EQ(vexo::test::read_file(out), "earlier render");
    // The temporary render is gone.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".render.mp4")) << entry.path();
}

TEST_F(WindowActionsTest, RenderThatCannotStartIsReported)
{
    const auto source = clip("source.mp4", 1.0);
    // An ffmpeg on the PATH that the system cannot run.
    const auto fake = vexo::test::write_file(dir / "bin" / "ffmpeg", "#!/nonexistent/shell\n");
    // owner_all makes the file executable by its owner, so the failure comes from the missing
    // interpreter, not from permissions.
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    ClipEditorWindow window(source);
    window.set_dialog_host(answers);
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    // PATH is changed only after the window has shown its clip, so only the render meets the
    // unusable ffmpeg.
    vexo::test::ScopedEnv path_env("PATH", (dir / "bin").string());
    answers.files = {text_of(dir / "render.mp4")};
    choose(window, "&File", window.menu_actions()->render_project);
    ASSERT_TRUE(wait_until([&] { return window.status_text() != "Rendering project..."; }, 20000));
    EXPECT_EQ(window.status_text(), "Render failed");
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_TRUE(answers.messages[0].text.startsWith("ffmpeg could not be started"))
        << answers.messages[0].text.toStdString();
    // A render that never started leaves no output at all.
    EXPECT_FALSE(std::filesystem::exists(dir / "render.mp4"));

    // Without ffmpeg on the PATH nothing starts.
    vexo::test::ScopedEnv no_path("PATH", (dir / "empty").string());
    answers.files = {text_of(dir / "render.mp4")};
    choose(window, "&File", window.menu_actions()->render_project);
    // Here nothing is found on PATH. The render fails during setup, before any process starts.
    EXPECT_EQ(window.status_text(), "Render setup failed (ffmpeg not found?)");

    choose(window, "&File", window.menu_actions()->new_project);
    choose(window, "&File", window.menu_actions()->render_project);
    // An empty project is refused before any lookup of ffmpeg.
    EXPECT_EQ(window.status_text(), "Project empty");
}

TEST_F(WindowActionsTest, RenderThatCannotBeginSaysWhy)
{
    ClipEditorWindow window(clip());
    window.set_dialog_host(answers);
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    // Another container than MP4 could not be checked whole.
    answers.files = {text_of(dir / "render.mkv")};
    choose(window, "&File", window.menu_actions()->render_project);
    EXPECT_EQ(window.status_text(), "Render refused");
    ASSERT_EQ(answers.messages.size(), 1u);
    EXPECT_TRUE(answers.messages[0].text.contains(".mp4"));

    // Titles alone: ffmpeg is there, but there is no picture to draw them on.
    choose(window, "&File", window.menu_actions()->new_project);
    // A clip of text kind only, 2 s long. It has nothing to draw on.
    ProjectClip title;
    title.kind = kind_code(ClipKind::Text);
    title.t_out = 2;
    title.text_overlay.text = "Title";
    window.edited_project()->add_clip(title, "Add Text");
    answers.files = {text_of(dir / "render.mp4")};
    choose(window, "&File", window.menu_actions()->render_project);
    EXPECT_EQ(window.status_text(), "Nothing to render: the project has no video clip");
    // The list still holds only the message from the refused ".mkv" render, so this refusal added
    // no box.
    EXPECT_EQ(answers.messages.size(), 1u);
    // Neither refused render created a file. The folder holds only the source and the data folder
    // set in SetUp.
    EXPECT_EQ(vexo::test::file_names(dir.path()), std::vector<std::string>({"clip.mp4", "data"}));
}

TEST_F(WindowActionsTest, RenderWithoutStreamsFailsAndKeepsTheEarlierFile)
{
    const auto source = clip("source.mp4", 2.0);
    ClipEditorWindow window(source);
    window.set_dialog_host(answers);
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    Project& project = *window.edited_project();
    // Trimmed wholly past its source's end: ffmpeg exits 0 after writing no stream.
    for (int i = 0; i < static_cast<int>(project.clips.size()); ++i) {
        ProjectClip past = project.clips[i];
        past.t_in = 5;
        past.t_out = 6;
        project.replace_clip(i, past, "test");
    }
    const auto out = dir / "out" / "render.mp4";
    vexo::test::write_file(out, "earlier render");
    // ffmpeg exits 0 here, so the failure comes from checking the output's streams, not from the
    // exit code.
    const QString message = render_failure(window, out);
    EXPECT_TRUE(message.contains("streams instead of a picture and its sound"))
        << message.toStdString();
    EXPECT_EQ(vexo::test::read_file(out), "earlier render");
    // Only the earlier file remains in the folder.
    EXPECT_EQ(vexo::test::file_names(out.parent_path()), std::vector<std::string>{"render.mp4"});
}

TEST_F(WindowActionsTest, PreferencesAreStoredOnlyWhenAccepted)
{
    ClipEditorWindow window({});
    window.set_dialog_host(answers);
    MenuBar& menu = *window.menu_actions();
    // Both start true, so reading false afterwards proves the dialog really showed unticked boxes.
    bool shown_open = true, shown_upload = true;
    // Cancel after ticking both boxes: nothing changes.
    answers.dialogs.push_back([&](QDialog& d) {
        // dynamic_cast on a reference throws if the dialog is not a PrefsDialog. That would fail
        // the test.
        auto& prefs = dynamic_cast<PrefsDialog&>(d);
        EXPECT_EQ(prefs.windowTitle(), "Preferences");
        shown_open = prefs.open_folder_check->isChecked();
        shown_upload = prefs.upload_check->isChecked();
        prefs.open_folder_check->setChecked(true);
        prefs.upload_check->setChecked(true);
        // Rejected after both boxes were ticked, so nothing may be stored.
        return int(QDialog::Rejected);
    });
    choose(window, "&Edit", menu.preferences);
    EXPECT_FALSE(shown_open);
    EXPECT_FALSE(shown_upload);
    // Nothing was stored, and no preferences file was written either.
    EXPECT_FALSE(std::filesystem::exists(popup_prefs_file()));

    answers.dialogs.push_back([&](QDialog& d) {
        auto& prefs = dynamic_cast<PrefsDialog&>(d);
        // Clicks, not setChecked, so the boxes change the way a user changes them. Each turns from
        // unticked to ticked.
        QTest::mouseClick(prefs.open_folder_check, Qt::LeftButton);
        QTest::mouseClick(prefs.upload_check, Qt::LeftButton);
        return int(QDialog::Accepted);
    });
    choose(window, "&Edit", menu.preferences);
    // The window's own setting follows at once, not only the file.
    EXPECT_TRUE(window.opens_folder_after_save());
    // The stored file holds the two ticked settings next to the untouched sound settings.
    EXPECT_EQ(
        vexo::test::read_file(popup_prefs_file()),
        R"({"audio_muted":false,"open_folder_after_save":true,"upload_after_save":true,"volume_pct":100})");

    answers.dialogs.push_back([&](QDialog& d) {
        auto& prefs = dynamic_cast<PrefsDialog&>(d);
        // The dialog's accessors report the stored values, so a reopened dialog shows what was
        // accepted.
        shown_open = prefs.open_folder_after_save();
        shown_upload = prefs.upload_after_save();
        return int(QDialog::Rejected);
    });
    choose(window, "&Edit", menu.preferences);
    EXPECT_TRUE(shown_open);
    EXPECT_TRUE(shown_upload);
}

TEST_F(WindowActionsTest, DocksFollowTheViewMenuAndResetLayout)
{
    ClipEditorWindow window({});
    window.set_dialog_host(answers);
    window.show();
    MenuBar& menu = *window.menu_actions();
    InspectorDock& inspector = *window.inspector_dock();
    ProjectBinDock& bin = *window.bin_dock();
    AudioMixerDock& mixer = *window.mixer_dock();
    // Docks become visible only after the window is shown and laid out, so this waits for both.
    ASSERT_TRUE(wait_until([&] { return inspector.isVisible() && bin.isVisible(); }, 5000));
    EXPECT_EQ(window.dockWidgetArea(&inspector), Qt::RightDockWidgetArea);
    EXPECT_EQ(window.dockWidgetArea(&bin), Qt::LeftDockWidgetArea);
    // The mixer starts hidden, with its View entry unticked.
    EXPECT_FALSE(mixer.isVisible());
    EXPECT_FALSE(menu.show_mixer->isChecked());

    choose(window, "&View", menu.show_mixer);
    EXPECT_TRUE(mixer.isVisible());
    EXPECT_EQ(window.dockWidgetArea(&mixer), Qt::RightDockWidgetArea);
    // Closing a dock by its title bar unticks its entry; ticking shows it again.
    inspector.close();
    EXPECT_FALSE(menu.show_inspector->isChecked());
    choose(window, "&View", menu.show_inspector);
    EXPECT_TRUE(inspector.isVisible());

    // The bin is floated and then docked on the wrong side, so Reset Layout has two things to
    // undo.
    bin.setFloating(true);
    window.addDockWidget(Qt::RightDockWidgetArea, &bin);
    choose(window, "&View", menu.reset_layout);
    EXPECT_FALSE(bin.isFloating());
    EXPECT_EQ(window.dockWidgetArea(&bin), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window.dockWidgetArea(&inspector), Qt::RightDockWidgetArea);
    EXPECT_TRUE(bin.isVisible());
    EXPECT_TRUE(inspector.isVisible());
    // Reset hides the mixer again and ticks the entries to match.
    EXPECT_FALSE(mixer.isVisible());
    EXPECT_TRUE(menu.show_bin->isChecked());
    EXPECT_FALSE(menu.show_mixer->isChecked());

    // Snapping follows the check mark.
    TimelineWidget& timeline = *window.timeline_widget();
    // Snapping starts on and each click of the entry toggles it.
    EXPECT_TRUE(timeline.snap_enabled());
    choose(window, "&View", menu.snap_to_keyframes);
    EXPECT_FALSE(timeline.snap_enabled());
    choose(window, "&View", menu.snap_to_keyframes);
    EXPECT_TRUE(timeline.snap_enabled());
}

TEST_F(WindowActionsTest, TheInspectorAndTheSelectionStayWithTheClipShown)
{
    ClipEditorWindow window({});
    window.set_dialog_host(answers);
    show_active(window);
    Project& project = *window.edited_project();
    TimelineWidget& timeline = *window.timeline_widget();
    // Four clips, A to D, 1 s each. name[0] - 'A' gives 0-3, so they start at 0, 1.5, 3 and 4.5 s
    // with gaps between them, and each has its own box.
    for (const char* name : {"A", "B", "C", "D"}) {
        ProjectClip c;
        c.label = name;
        c.t_out = 1.0;
        c.timeline_start = 1.5 * (name[0] - 'A');
        project.add_clip(c, "Add");
    }
    QTest::mouseClick(timeline.viewport(), Qt::LeftButton, {},
                      timeline.clip_box(project.clips[2]).center());
    // C, at index 2, is selected and shown in the inspector.
    ASSERT_EQ(timeline.selected_clip, 2);

    answers.menu_choices = {"Delete clip"};
    // Clip A is deleted through the context menu. C moves from index 2 to index 1.
    window.on_clip_context_menu(0, QPoint(10, 10));
    auto* name = window.inspector_dock()->findChild<QLineEdit*>();
    ASSERT_NE(name, nullptr);
    // The inspector still shows C, not the clip now at C's old index.
    EXPECT_EQ(name->text(), "C");
    name->setText("C renamed");
    // Emitting editingFinished is what commits the name field's text.
    emit name->editingFinished();
    EXPECT_EQ(project.clips[1].label, "C renamed");
    EXPECT_EQ(project.clips[2].label, "D");
    // Delete removes the clip on screen, not the one now at its old place.
    EXPECT_EQ(timeline.selected_clip, 1);
    choose(window, "&Edit", window.menu_actions()->delete_selected);
    ASSERT_EQ(project.clips.size(), 2u);
    // C went and D is now at index 1, so Delete removed the clip on screen.
    EXPECT_EQ(project.clips[1].label, "D");
    EXPECT_EQ(timeline.selected_clip, -1);
    // The inspector's old editor is deleteLater'd. The check waits until deferred deletes have
    // run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.inspector_dock()->findChild<QLineEdit*>(), nullptr);
}

TEST_F(WindowActionsTest, SwitchingTabsOfTabbedDocksHidesNone)
{
    // The dock tab bar is the visible QTabBar with two tabs: inspector and mixer.
    auto tab_bar = [](ClipEditorWindow& window) -> QTabBar* {
        for (QTabBar* bar : window.findChildren<QTabBar*>())
            if (bar->count() == 2 && bar->isVisible())
                return bar;
        return nullptr;
    };
    auto check = [&](ClipEditorWindow& window, const char* when) {
        QTabBar* bar = nullptr;
        // The tab bar appears only after layout, so it is polled for up to 5 s.
        ASSERT_TRUE(wait_until([&] { return (bar = tab_bar(window)) != nullptr; }, 5000)) << when;
        // Three flips, so each dock is brought to the front at least once and sent behind at least
        // once.
        for (int round = 0; round < 3; ++round) {
            bar->setCurrentIndex(1 - bar->currentIndex());
            QCoreApplication::processEvents();
            // isHidden, not isVisible: the dock behind the current tab is not visible, but it must
            // not count as closed.
            for (QDockWidget* dock : {static_cast<QDockWidget*>(window.inspector_dock()),
                                      static_cast<QDockWidget*>(window.mixer_dock())})
                EXPECT_FALSE(dock->isHidden()) << when << " " << dock->windowTitle().toStdString();
            EXPECT_TRUE(window.menu_actions()->show_inspector->isChecked()) << when;
            EXPECT_TRUE(window.menu_actions()->show_mixer->isChecked()) << when;
        }
    };
    {
        ClipEditorWindow window({});
        window.set_dialog_host(answers);
        window.show();
        // The mixer starts hidden and is shown first, so there is something to tab with the
        // inspector.
        choose(window, "&View", window.menu_actions()->show_mixer);
        window.tabifyDockWidget(window.inspector_dock(), window.mixer_dock());
        check(window, "tabbed");
        // Ticking a dock closed behind the other's tab brings it to the front.
        window.inspector_dock()->raise();
        choose(window, "&View", window.menu_actions()->show_mixer);
        EXPECT_TRUE(window.mixer_dock()->isHidden());
        choose(window, "&View", window.menu_actions()->show_mixer);
        // Ticking the mixer again shows it, which for a tabbed dock means bringing its tab to the
        // front.
        EXPECT_TRUE(wait_until([&] { return window.mixer_dock()->isVisible(); }, 5000));
    }
    // The saved tabbed layout comes back as it was left.
    ClipEditorWindow again({});
    again.show();
    check(again, "restored");
}

TEST_F(WindowActionsTest, LogoutWithoutAccountAndExit)
{
    ClipEditorWindow window({});
    window.set_dialog_host(answers);
    window.show();
    MenuBar& menu = *window.menu_actions();
    EXPECT_TRUE(menu.login->isEnabled());
    // With no stored account, Logout is disabled.
    EXPECT_FALSE(menu.logout->isEnabled());
    // Called directly, since the menu entry is disabled. Logging out without an account still
    // reports "Logged out".
    window.on_logout();
    EXPECT_EQ(window.status_text(), "Logged out");
    EXPECT_TRUE(menu.login->isEnabled());

    choose(window, "&File", menu.exit);
    // Exit hides the window.
    EXPECT_FALSE(window.isVisible());
}

// The account tests use the stand-in web service and no keyring.
class WindowAccountTest : public WindowActionsTest {
protected:
    // The base SetUp runs first, so LOCALAPPDATA already points into the test folder when the
    // account is saved.
    void SetUp() override
    {
        WindowActionsTest::SetUp();
        ASSERT_TRUE(service.ok());
        // An account with no token, pointing only at the service's base address, so the login goes
        // to that service.
        ASSERT_TRUE(vexo::upload::save_auth({"", "", service.base()}));
    }
    // A D-Bus address whose socket does not exist, so no keyring can be reached.
    vexo::test::ScopedEnv no_keyring{"DBUS_SESSION_BUS_ADDRESS",
                                     std::string("unix:path=/nonexistent/vexo-bus")};
    vexo::test::FakeWebService service{vexo::test::FakeWebService::Transport::plain_http};
};

TEST_F(WindowAccountTest, OneLoginWaitsAtATimeAndTheFirstCallbackEndsIt)
{
    ClipEditorWindow window({});
    window.set_dialog_host(answers);
    window.show();
    MenuBar& menu = *window.menu_actions();
    ASSERT_TRUE(menu.login->isEnabled());
    vexo::test::LoginBrowser browser;
    // Empty until the second click has run, so the check below also proves that it ran.
    std::optional<bool> enabled_while_waiting;
    // While the first login waits for the browser, the user clicks Login again.
    browser.on_open = [&](const QUrl&) {
        if (browser.opened.size() == 1) {
            QTimer::singleShot(0, &window, [&] {
                enabled_while_waiting = menu.login->isEnabled();
                menu.login->trigger();
            });
        }
    };
    // trigger() returns only once the login has ended. The posted click runs while it waits.
    menu.login->trigger();
    // Login was disabled while the first login waited, so the second click did nothing.
    EXPECT_EQ(enabled_while_waiting, std::optional<bool>(false));
    // The browser opened only once.
    EXPECT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(window.status_text(), "Logged in");
    EXPECT_FALSE(menu.login->isEnabled());
    EXPECT_TRUE(menu.logout->isEnabled());
    // The token is the one the service hands out on its callback.
    EXPECT_EQ(vexo::upload::load_auth().token, "tok-1");
    EXPECT_TRUE(answers.messages.empty());
}

// The login's loop is not the dialog host's and keeps no child of the window on its stack:
// the window may go while it waits (as at OBS Studio's exit), and the login still ends and
// stores the account.
TEST_F(WindowAccountTest, TheWindowMayBeDeletedWhileItsLoginWaits)
{
    // Allocated on the heap so it can be deleted mid-login. QPointer becomes null once it is.
    QPointer<ClipEditorWindow> window = new ClipEditorWindow({});
    window->set_dialog_host(answers);
    window->show();
    vexo::test::LoginBrowser browser;
    std::optional<bool> counted;
    browser.on_open = [&](const QUrl&) {
        // Posted with the window as context. Once the window is gone, the call is dropped rather
        // than run.
        QTimer::singleShot(0, window.data(), [&] {
            // The window runs no nested loop of its own at this point, so deleting it cannot pull
            // a loop out from under it.
            counted = window->runs_nested_loop();
            delete window.data();
        });
    };
    // The login still ends and returns here after the window is gone.
    window->menu_actions()->login->trigger();
    EXPECT_EQ(counted, std::optional<bool>(false));
    EXPECT_TRUE(window.isNull());
    // The account was stored even though the window that started the login is gone.
    EXPECT_EQ(vexo::upload::load_auth().token, "tok-1");
}

TEST_F(WindowAccountTest, TheServicesLoginErrorIsShownAsPlainText)
{
    // Markup in the service's error text. If shown as rich text, it would turn into formatting and
    // a link.
    const QString error = "<h1 style='color:red'>Denied</h1><a href='https://evil.example'>x</a>";
    // The service's callback answers with this error instead of a token.
    service.set_scenario({{"callback", QJsonObject{{"error", error}}}});
    // Without set_dialog_host the real message box is shown. The timer below reads it and closes
    // it.
    ClipEditorWindow window({});  // the real message box
    window.show();
    MenuBar& menu = *window.menu_actions();
    vexo::test::LoginBrowser browser;
    std::optional<Qt::TextFormat> format;
    QString shown;
    QTimer poll;
    // Every 20 ms the active modal widget is checked. A message box has its format and text
    // recorded and is then accepted.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            format = box->textFormat();
            shown = box->text();
            box->accept();
        }
    });
    poll.start(20);
    menu.login->trigger();
    // Plain text format, with the text shown exactly as the service sent it.
    EXPECT_EQ(format, std::optional<Qt::TextFormat>(Qt::PlainText));
    EXPECT_EQ(shown, error);
    // A failed login enables Login again.
    EXPECT_TRUE(menu.login->isEnabled());
    // The status line shows file names and the service's answers the same way.
    for (QLabel* label : window.statusBar()->findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(WindowActionsTest, RandomMenuSessionNeverLeavesADanglingSelection)
{
    const auto a = clip("a.mp4", 2.0);
    const auto b = clip("b.mp4", 1.0);
    ClipEditorWindow window(a);
    window.set_dialog_host(answers);
    ASSERT_TRUE(vexo::test::wait_for_clip(window));
    Project& project = *window.edited_project();
    MenuBar& menu = *window.menu_actions();
    TimelineWidget& timeline = *window.timeline_widget();
    vexo::test::HistoryLadder ladder(project);
    // A fixed seed, so every run repeats the same 150 steps and a failing step number always
    // points at the same state.
    std::mt19937 random(7);
    // Inclusive at both ends, as uniform_int_distribution is.
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    const auto saved = dir / "s.vexoproj";
    for (int n = 0; n < 150; ++n) {
        // Kept to tell whether this step moved the history.
        const int index_before = project.undo_stack->index();
        // 0 to 8: new, open, import, delete, move, save and load, select, undo, redo.
        const int op = pick(0, 8);
        bool loaded = false;
        switch (op) {
            case 0:
                menu.new_project->trigger();
                break;
            case 1:
                window.open_clip(pick(0, 1) ? a : b);
                ASSERT_TRUE(vexo::test::wait_for_clip(window));
                break;
            case 2:
                answers.files = {text_of(pick(0, 1) ? a : b)};
                menu.import_clip->trigger();
                ASSERT_TRUE(wait_until([&] { return window.bin_dock()->imports_waiting() == 0; }));
                break;
            case 3:
                // Can pick -1 for no selection, so Delete also runs with nothing selected.
                timeline.selected_clip = pick(-1, static_cast<int>(project.clips.size()) - 1);
                menu.delete_selected->trigger();
                break;
            case 4:
                // The first pick can equal the clip count, one past the last clip, to check that
                // an index out of range is handled.
                window.on_clip_moved(pick(0, static_cast<int>(project.clips.size())), pick(0, 1),
                                     pick(0, 8) * 0.5);
                break;
            case 5:
                // The same file is saved and loaded back. A load that succeeds resets the history,
                // so it is flagged for the ladder below.
                answers.files = {text_of(saved)};
                pick(0, 1) ? menu.save_project_as->trigger() : menu.save_project->trigger();
                answers.files = {text_of(saved)};
                menu.open_project->trigger();
                loaded = window.status_text().startsWith("Loaded");
                break;
            case 6:
                // Selects through the same slot the timeline calls. That lets the window update
                // whatever follows the selection.
                timeline.selected_clip = pick(-1, static_cast<int>(project.clips.size()) - 1);
                window.on_clip_selected(timeline.selected_clip);
                break;
            case 7:
                menu.undo->trigger();
                break;
            default:
                menu.redo->trigger();
                break;
        }
        // An opened clip or an import is several steps: the ladder starts again from there.
        if (loaded || (op < 6 && project.undo_stack->index() != index_before))
            ladder.restart();
        // After every step, the clips' references must be valid, the history must match the
        // ladder, and the selection must be below the clip count.
        ASSERT_TRUE(vexo::test::references_valid(project)) << "step " << n;
        ASSERT_TRUE(ladder.matches()) << "step " << n;
        ASSERT_LT(timeline.selected_clip, static_cast<int>(project.clips.size())) << "step " << n;
    }
}
