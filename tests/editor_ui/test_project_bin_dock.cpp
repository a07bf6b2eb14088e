/*
 * Tests a project bin dock that imports a chosen file through a hooked open-file dialog, probes
 * its duration in the background and adds a linked video and audio clip pair to the project, with
 * one undo entry per clip. The fixture attaches a project with default tracks and routes dialogs
 * to a handler that checks the dialog's arguments, counts each call and returns the test's
 * `answer`. Each test sets `answer`, triggers an import, then waits until no import is pending
 * before checking clips, link groups, the undo stack and the list rows. Other tests cover an
 * unknown duration, empty or missing choices, a dock without a project, and which clips get a row.
 */
#include "editor/ui/project_bin_dock.h"

#include "editor/project/project.h"
#include "editor_ui/hooked_dialogs.h"
#include "media/fake_program.h"
#include "paths/paths.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <vector>

using namespace vexo::editor;
using vexo::paths::to_qstring;
using vexo::test::TempDir;

namespace {

class ProjectBinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Tracks are set before the project is attached, so the imported pair lands on tracks 0
        // and 1.
        project.tracks = default_tracks();
        dock.set_project(&project);
        dock.show();
        dock.set_dialog_host(dialogs);
        dialogs.on_open_file = [this](QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter) {
            ++dialogs_shown;
            EXPECT_EQ(parent, &dock);
            EXPECT_EQ(caption, "Import clip");
            EXPECT_EQ(dir, "");
            EXPECT_EQ(filter, "Video files (*.mp4 *.mkv *.mov *.webm *.avi *.flv);;All (*.*)");
            // Returns whatever the test last stored, so a test chooses the file before it triggers
            // an import.
            return answer;
        };
    }

    // The import probes in the background: its clips come when ffprobe has answered.
    bool imported()
    {
        // Polls the event loop for up to 20000 ms; false means an import is still waiting, and the
        // ASSERT around each call stops the test there.
        return QTest::qWaitFor([&] { return dock.imports_waiting() == 0; }, 20000);
    }

    QStringList rows() const
    {
        QStringList names;
        for (int i = 0; i < dock.list_widget()->count(); ++i)
            names << dock.list_widget()->item(i)->text();
        return names;
    }

    Project project;
    vexo::test::HookedDialogs dialogs;  // outlives the dock
    ProjectBinDock dock;
    QString answer;
    int dialogs_shown = 0;
    TempDir dir;
};

TEST_F(ProjectBinTest, ImportProbesTheClipAndAddsALinkedPair)
{
    EXPECT_EQ(dock.windowTitle(), "Project Bin");
    EXPECT_EQ(dock.objectName(), "projectBinDock");
    EXPECT_EQ(dock.import_push_button()->text(), "+ Import...");
    EXPECT_EQ(dock.list_widget()->selectionMode(), QAbstractItemView::SingleSelection);

    const auto clip = dir / "game.clip.mp4";
    ASSERT_TRUE(vexo::test::make_clip(clip, {.duration_s = 2.5}));
    const double probed = vexo::test::probe_duration_s(clip);
    // Starting from 4, the import gives both clips group 5 and stores 5 back in the project.
    project.last_link_group = 4;
    answer = to_qstring(clip);
    QTest::mouseClick(dock.import_push_button(), Qt::LeftButton);
    ASSERT_TRUE(imported());

    EXPECT_EQ(dialogs_shown, 1);
    ASSERT_EQ(project.clips.size(), 2u);
    // The label drops only the last extension ("game.clip.mp4" becomes "game.clip"); clip i sits
    // on track i, video first, then audio.
    for (int i = 0; i < 2; ++i) {
        const ProjectClip& c = project.clips[size_t(i)];
        EXPECT_EQ(c.source, clip);
        EXPECT_EQ(c.label, "game.clip");
        EXPECT_EQ(c.t_in, 0.0);
        EXPECT_NEAR(c.t_out, probed, 1e-6);
        EXPECT_EQ(c.track_idx, i);
        EXPECT_EQ(c.timeline_start, 0.0);
        EXPECT_EQ(c.link_group, 5);
        EXPECT_EQ(c.kind, kind_code(ClipKind::Video));
        EXPECT_EQ(c.volume_pct, 100);
        EXPECT_FALSE(c.mute_audio);
    }
    EXPECT_NEAR(probed, 2.5, 0.1);
    EXPECT_EQ(project.last_link_group, 5);
    ASSERT_EQ(project.undo_stack->count(), 2);
    EXPECT_EQ(project.undo_stack->text(0), "Import Clip");
    EXPECT_EQ(project.undo_stack->text(1), "Import Audio");
    EXPECT_EQ(rows(), QStringList({"game.clip.mp4", "game.clip.mp4"}));
    EXPECT_EQ(dock.list_widget()->item(0)->data(Qt::UserRole).toString(), to_qstring(clip));

    // A second import takes the next link group and also starts at 0.
    dock.import_via_dialog();
    ASSERT_TRUE(imported());
    ASSERT_EQ(project.clips.size(), 4u);
    EXPECT_EQ(project.clips[2].link_group, 6);
    EXPECT_EQ(project.clips[3].link_group, 6);
    EXPECT_EQ(project.clips[3].timeline_start, 0.0);
    EXPECT_EQ(rows().size(), 4);

    // Undo takes the rows away again.
    project.undo_stack->undo();
    project.undo_stack->undo();
    EXPECT_EQ(rows().size(), 2);
}

TEST_F(ProjectBinTest, UnknownDurationGivesSixtySeconds)
{
    // ffprobe's answer for a file without a duration.
    const vexo::test::FakeProgram ffprobe("ffprobe", "echo N/A\n");
    // The file only has to exist; its bytes never reach a real probe here.
    const auto still = vexo::test::write_file(dir / "still.png", "png");
    answer = to_qstring(still);
    dock.import_via_dialog();
    ASSERT_TRUE(imported());
    ASSERT_EQ(project.clips.size(), 2u);
    EXPECT_EQ(project.clips[0].t_out, 60.0);
    EXPECT_EQ(project.clips[1].t_out, 60.0);
    EXPECT_EQ(project.clips[0].label, "still");
}

TEST_F(ProjectBinTest, NothingIsAddedWithoutAnExistingChoiceOrAProject)
{
    const auto clip = vexo::test::write_file(dir / "a.mp4", "x");
    // An empty choice and a path that does not exist; each still shows the dialog but adds
    // nothing.
    for (const QString& choice : {QString(), to_qstring(dir / "missing.mp4")}) {
        answer = choice;
        dock.import_via_dialog();
    }
    EXPECT_EQ(dialogs_shown, 2);
    EXPECT_TRUE(project.clips.empty());
    EXPECT_EQ(project.undo_stack->count(), 0);
    EXPECT_EQ(project.last_link_group, 0);

    // A dock with no project returns before showing any dialog, so the count stays at 2.
    ProjectBinDock unattached;
    answer = to_qstring(clip);
    unattached.import_via_dialog();
    EXPECT_EQ(dialogs_shown, 2);  // no dialog at all
}

TEST_F(ProjectBinTest, ListsEveryClipWithASourceAndReportsTheRowsPath)
{
    ProjectClip text;
    text.kind = kind_code(ClipKind::Text);
    text.text_overlay.text = "hello";
    project.add_clip(text, "Add Text");
    // A clip with no source, such as this text clip, gets no row.
    EXPECT_EQ(dock.list_widget()->count(), 0);

    // Two clips with the same file name in different folders.
    ProjectClip a;
    a.source = dir / "one" / "replay.mp4";
    ProjectClip b;
    b.source = dir / "two" / "replay.mp4";
    project.add_clip(a, "Add");
    project.add_clip(b, "Add");
    // Rows show only the file name, so both rows read the same.
    ASSERT_EQ(rows(), QStringList({"replay.mp4", "replay.mp4"}));

    std::vector<std::filesystem::path> opened;
    QObject::connect(&dock, &ProjectBinDock::clip_double_clicked,
                     [&](const std::filesystem::path& p) { opened.push_back(p); });
    // Row 1 reports b's full path, not a's, even though both rows show the same name.
    emit dock.list_widget()->itemDoubleClicked(dock.list_widget()->item(1));
    EXPECT_EQ(opened, std::vector<std::filesystem::path>{b.source});
}

}  // namespace
