#include "editor/ui/timeline_widget.h"

#include "editor/project/project.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>

#include <cmath>

using vexo::editor::ClipKind;
using vexo::editor::kind_code;
using vexo::editor::Project;
using vexo::editor::ProjectClip;
using vexo::editor::TimelineWidget;
using vexo::editor::Track;
using vexo::editor::TrackKind;
using DragMode = TimelineWidget::DragMode;

namespace {

ProjectClip make_clip(int track, double start, double t_in, double t_out, const char* label = "")
{
    ProjectClip clip;
    clip.source = "/media/a.mp4";
    clip.label = label;
    clip.track_idx = track;
    clip.timeline_start = start;
    clip.t_in = t_in;
    clip.t_out = t_out;
    return clip;
}

Track make_track(TrackKind kind, const char* name)
{
    Track track;
    track.kind = kind_code(kind);
    track.name = name;
    return track;
}

// A 600 x 300 viewport (no frame, no visible scroll bars) over tracks V1, A1, V2 at
// 30 px/s: lanes start at x = 90, rows at y = 22, 58, 94 (36 px each).
class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        project.tracks = {make_track(TrackKind::Video, "V1"), make_track(TrackKind::Audio, "A1"),
                          make_track(TrackKind::Video, "V2")};
        timeline.setFrameShape(QFrame::NoFrame);
        timeline.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        timeline.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        timeline.resize(600, 300);
        timeline.show();
        // The window's part: every request becomes an edit at once.
        QObject::connect(&timeline, &TimelineWidget::clip_moved, &project,
                         [this](int i, int track, double start) {
                             project.move_clip(i, track, start, "Move Clip");
                         });
        QObject::connect(&timeline, &TimelineWidget::clip_trimmed, &project,
                         [this](int i, double t_in, double t_out) {
                             ProjectClip clip = project.clips[size_t(i)];
                             clip.t_in = t_in;
                             clip.t_out = t_out;
                             project.replace_clip(i, clip, "Trim Clip");
                         });
    }

    void attach(std::vector<ProjectClip> clips)
    {
        project.clips = std::move(clips);
        timeline.set_project(&project);
    }

    void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                      : type == QEvent::MouseMove ? Qt::MouseButtons(Qt::LeftButton)
                                                                  : Qt::MouseButtons(button);
        QWidget* viewport = timeline.viewport();
        QMouseEvent event(type, QPointF(pos), QPointF(viewport->mapToGlobal(pos)),
                          type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    void press(QPoint pos, Qt::MouseButton button = Qt::LeftButton)
    {
        mouse(QEvent::MouseButtonPress, pos, button);
    }
    void move(QPoint pos) { mouse(QEvent::MouseMove, pos); }
    void release(QPoint pos) { mouse(QEvent::MouseButtonRelease, pos); }

    void wheel(int delta_y, Qt::KeyboardModifiers modifiers)
    {
        const QPoint pos(300, 100);
        QWheelEvent event(QPointF(pos), QPointF(timeline.viewport()->mapToGlobal(pos)), QPoint(),
                          QPoint(0, delta_y), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(timeline.viewport(), &event);
    }

    QImage picture() { return timeline.viewport()->grab().toImage(); }

    Project project;
    TimelineWidget timeline;
};

QString colour_at(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y)).name();
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Paint;
        return false;
    }
    int count = 0;
};

// Columns of the ruler's tick colour in the row just above the ruler's bottom edge.
int tick_count(const QImage& image)
{
    int ticks = 0;
    for (int x = 0; x < image.width(); ++x)
        ticks += colour_at(image, x, 19) == "#7d8590";
    return ticks;
}

}  // namespace

TEST_F(TimelineTest, Geometry)
{
    attach({make_clip(1, 2, 1, 3), make_clip(7, 0, 0, 1), make_clip(-1, 0, 0, 1),
            make_clip(0, 4, 0, 0.01)});
    ASSERT_EQ(timeline.viewport()->size(), QSize(600, 300));

    EXPECT_EQ(timeline.time_to_x(0), 90);
    EXPECT_EQ(timeline.time_to_x(0.25), 98);   // 7.5 px rounds away from zero
    EXPECT_EQ(timeline.time_to_x(-0.25), 82);  // -7.5 px too
    EXPECT_DOUBLE_EQ(timeline.x_to_time(150), 2.0);
    EXPECT_DOUBLE_EQ(timeline.x_to_time(10), 0.0);  // left of the lanes

    const int tops[][2] = {{-1, 22}, {0, 22}, {1, 58}, {2, 94}, {3, 130}, {9, 130}};
    for (const auto& [track, top] : tops)
        EXPECT_EQ(timeline.track_top(track), top) << track;
    const int rows[][2] = {{21, -1}, {22, 0}, {57, 0}, {58, 1}, {129, 2}, {130, -1}, {0, -1}};
    for (const auto& [y, track] : rows)
        EXPECT_EQ(timeline.track_at_y(y), track) << y;
    EXPECT_EQ(timeline.track_height(1), 36);
    EXPECT_EQ(timeline.track_height(5), 36);

    EXPECT_EQ(timeline.clip_box(project.clips[0]), QRect(150, 60, 60, 32));
    EXPECT_EQ(timeline.clip_box(project.clips[0]).right(), 209);
    EXPECT_EQ(timeline.clip_box(project.clips[1]), QRect(90, 132, 30, 32));  // below the rows
    EXPECT_EQ(timeline.clip_box(project.clips[2]), QRect(90, 24, 30, 32));   // first row
    EXPECT_EQ(timeline.clip_box(project.clips[3]).width(), 2);               // never thinner
    EXPECT_DOUBLE_EQ(timeline.content_end(), 4.01);

    // Scrolled: everything shifts by the scroll values; time never goes negative.
    project.tracks[0].height_px = 400;
    project.raw_append_track(make_track(TrackKind::Audio, "A2"));  // announces the change
    project.raw_append_clip(make_clip(0, 0, 0, 100));
    EXPECT_EQ(timeline.verticalScrollBar()->maximum(), 22 + 400 + 36 * 3 - 300);
    timeline.horizontalScrollBar()->setValue(45);
    timeline.verticalScrollBar()->setValue(10);
    EXPECT_EQ(timeline.time_to_x(2), 105);
    EXPECT_DOUBLE_EQ(timeline.x_to_time(0), 1.5);
    EXPECT_EQ(timeline.track_top(1), 412);
    EXPECT_EQ(timeline.track_at_y(12), 0);
    EXPECT_EQ(timeline.track_at_y(11), -1);
}

TEST_F(TimelineTest, ScrollRangesFollowContentAndZoom)
{
    attach({make_clip(0, 0, 0, 100)});
    EXPECT_EQ(timeline.horizontalScrollBar()->maximum(), 90 - 600 + 3000 + 200);
    EXPECT_EQ(timeline.horizontalScrollBar()->pageStep(), 510);
    EXPECT_EQ(timeline.verticalScrollBar()->maximum(), 0);
    timeline.set_zoom(5);
    EXPECT_EQ(timeline.horizontalScrollBar()->maximum(), 190);
    project.raw_remove_clip(0);
    EXPECT_EQ(timeline.horizontalScrollBar()->maximum(), 0);
}

TEST_F(TimelineTest, PaintedPicture)
{
    // Nothing but the background without a project.
    QImage image = picture();
    for (const QPoint p : {QPoint(5, 5), QPoint(300, 40), QPoint(599, 299)})
        EXPECT_EQ(colour_at(image, p.x(), p.y()), "#0c0a14");

    ProjectClip text_clip = make_clip(1, 5, 0, 2, "Title");
    text_clip.kind = kind_code(ClipKind::Text);
    attach({make_clip(0, 1, 0, 4), text_clip, make_clip(2, 0, 0, 60)});
    press({180, 40});  // selects clip 0
    release({180, 40});
    timeline.set_playhead(9);  // x = 360
    image = picture();

    EXPECT_EQ(colour_at(image, 50, 5), "#11151c");     // ruler band
    EXPECT_EQ(colour_at(image, 86, 24), "#161b22");    // header cell
    EXPECT_EQ(colour_at(image, 500, 30), "#11151c");   // even lane
    EXPECT_EQ(colour_at(image, 500, 70), "#0e1218");   // odd lane
    EXPECT_EQ(colour_at(image, 500, 57), "#262d36");   // row line
    EXPECT_EQ(colour_at(image, 500, 200), "#0c0a14");  // below the rows
    EXPECT_EQ(colour_at(image, 230, 28), "#1c2a44");   // video clip
    EXPECT_EQ(colour_at(image, 290, 64), "#1a1f3a");   // text clip
    EXPECT_EQ(colour_at(image, 180, 24), "#a371f7");   // selected outline
    EXPECT_EQ(colour_at(image, 270, 60), "#2c3e62");   // other clip's outline
    EXPECT_EQ(colour_at(image, 360, 5), "#e6edf3");    // playhead over the ruler
    EXPECT_EQ(colour_at(image, 360, 100), "#e6edf3");  // and over the rows

    // Labels draw in the text colour inside their boxes: the file name when unlabelled.
    int text_pixels = 0;
    for (int x = 126; x < 200; ++x)
        for (int y = 30; y < 50; ++y)
            text_pixels += colour_at(image, x, y) != "#1c2a44";
    EXPECT_GT(text_pixels, 10);

    // Scrolled right, the playhead at 0 s lies left of the lanes and is not drawn.
    timeline.set_playhead(0);
    timeline.horizontalScrollBar()->setValue(60);
    image = picture();
    EXPECT_EQ(colour_at(image, 60, 80), "#161b22");
    EXPECT_EQ(colour_at(image, 89, 80), "#161b22");
}

TEST_F(TimelineTest, ClipBoxesMatchTheirDrawingExactly)
{
    // Boxes over the empty rows, drawn by hand the way they are specified: narrow and wide,
    // selected or not, video and text, one cut by the viewport's edge, with and without
    // captions.
    project.tracks[0].height_px = 37;  // an odd box height centres captions on a half pixel
    attach({});
    timeline.set_playhead(1000);
    QImage expected = picture().convertToFormat(QImage::Format_RGB32);

    std::vector<ProjectClip> clips = {make_clip(0, 1, 0, 1), make_clip(1, 2, 0, 0.5),
                                      make_clip(0, 4, 0, 10), make_clip(2, 16.5, 0, 1),
                                      make_clip(2, 3, 0, 0.1)};
    clips[1].kind = kind_code(ClipKind::Text);
    for (ProjectClip& clip : clips)
        clip.source.clear();
    clips[0].label = "Intro";  // clipped by its narrow box
    clips[2].label = "Gameplay \xc3\x85\xc3\x89 \xe6\x97\xa5\xe6\x9c\xac";
    {
        QPainter painter(&expected);
        for (size_t i = 0; i < clips.size(); ++i) {
            const bool selected = i == 4;
            painter.setBrush(QColor(clips[i].kind == 1 ? "#1a1f3a" : "#1c2a44"));
            painter.setPen(QPen(QColor(selected ? "#a371f7" : "#2c3e62"), selected ? 2 : 1,
                                Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
            painter.drawRoundedRect(timeline.clip_box(clips[i]), 4, 4, Qt::AbsoluteSize);
            painter.setPen(QColor("#e6edf3"));
            painter.drawText(timeline.clip_box(clips[i]).adjusted(6, 0, -6, 0),
                             Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromStdString(clips[i].label));
        }
    }
    project.clips = clips;
    project.raw_append_track(make_track(TrackKind::Audio, "A2"));  // repaint
    // The rows as they were; the ruler grows with the content and the new row is not drawn.
    expected = expected.copy(0, 22, 600, 108);
    press({181, 110});  // selects clip 4 (x 180..182)
    release({181, 110});
    EXPECT_EQ(timeline.selected_clip, 4);
    const QImage actual = picture().convertToFormat(QImage::Format_RGB32).copy(0, 22, 600, 108);
    int differing = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x)
            differing += actual.pixel(x, y) != expected.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

TEST_F(TimelineTest, RulerTicks)
{
    attach({});
    timeline.set_playhead(1000);          // out of sight: it would cover the first tick
    EXPECT_EQ(tick_count(picture()), 2);  // 0 s and 1 s: one step past the empty content

    project.raw_append_clip(make_clip(0, 0, 0, 100));
    const struct {
        double zoom;
        int ticks;  // every 10 s, 5 s or 1 s up to the viewport's right edge
    } cases[] = {{7.9, 7}, {8, 13}, {14.9, 7}, {15, 34}};
    for (const auto& c : cases) {
        timeline.set_zoom(c.zoom);
        EXPECT_EQ(tick_count(picture()), c.ticks) << c.zoom;
    }

    // Scrolled far into a very long clip: the ticks in view are still all there.
    project.raw_replace_clip(0, make_clip(0, 0, 0, 1e8));
    timeline.set_zoom(30);
    timeline.horizontalScrollBar()->setValue(3000);  // lanes show 100 s to 116 s
    const QImage image = picture();
    EXPECT_EQ(tick_count(image), 17);
    EXPECT_EQ(colour_at(image, 90, 19), "#7d8590");   // 100 s at the lanes' left edge
    EXPECT_EQ(colour_at(image, 570, 19), "#7d8590");  // 116 s
}

TEST_F(TimelineTest, RulerPressAndDragSeek)
{
    attach({make_clip(0, 0, 0, 100)});
    QSignalSpy seek(&timeline, &TimelineWidget::seek_requested);
    QSignalSpy selected(&timeline, &TimelineWidget::clip_selected);

    press({150, 10});
    EXPECT_EQ(timeline.drag_state(), DragMode::Scrub);
    move({180, 200});  // keeps scrubbing below the ruler
    move({10, 200});   // left of the lanes: the lanes' left edge
    release({10, 200});
    EXPECT_EQ(timeline.drag_state(), DragMode::None);
    move({300, 10});  // hover: no seek
    ASSERT_EQ(seek.count(), 3);
    EXPECT_DOUBLE_EQ(seek.at(0).at(0).toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(seek.at(1).at(0).toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(seek.at(2).at(0).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(timeline.playhead_time(), 0.0);
    EXPECT_EQ(selected.count(), 0);

    timeline.horizontalScrollBar()->setValue(45);
    press({20, 5});
    EXPECT_DOUBLE_EQ(seek.last().at(0).toDouble(), 1.5);
    press({150, 5}, Qt::RightButton);  // only the left button acts
    EXPECT_EQ(seek.count(), 4);
}

TEST_F(TimelineTest, SelectionHitTestingAndCursor)
{
    // Clips 0 and 1 overlap over 3..4 s (x 180..210); clip 2 is 10 px wide.
    attach({make_clip(0, 1, 0, 3), make_clip(0, 3, 0, 3), make_clip(2, 10, 0, 1.0 / 3)});
    QSignalSpy selected(&timeline, &TimelineWidget::clip_selected);

    press({195, 40});
    EXPECT_EQ(timeline.selected_clip, 1);  // the later clip wins the press
    EXPECT_EQ(timeline.drag_state(), DragMode::Move);
    release({195, 40});
    move({195, 40});
    EXPECT_EQ(timeline.viewport()->cursor().shape(), Qt::SizeAllCursor);
    move({182, 40});  // near clip 1's left edge, inside clip 0: the hover follows clip 0
    EXPECT_EQ(timeline.viewport()->cursor().shape(), Qt::SizeAllCursor);
    move({122, 40});  // clip 0's left edge zone
    EXPECT_EQ(timeline.viewport()->cursor().shape(), Qt::SizeHorCursor);
    move({500, 40});
    EXPECT_EQ(timeline.viewport()->cursor().shape(), Qt::ArrowCursor);

    const struct {
        QPoint at;
        int clip;
        DragMode mode;
    } presses[] = {
        {{120, 40}, 0, DragMode::TrimIn},   // left edge
        {{126, 40}, 0, DragMode::TrimIn},   // 6 px inside still counts
        {{127, 40}, 0, DragMode::Move},     //
        {{269, 40}, 1, DragMode::TrimOut},  // right edge (box right = 269)
        {{263, 40}, 1, DragMode::TrimOut},  //
        {{395, 110}, 2, DragMode::TrimIn},  // narrow box: the left edge wins
    };
    for (const auto& p : presses) {
        press(p.at);
        EXPECT_EQ(timeline.selected_clip, p.clip) << p.at.x();
        EXPECT_EQ(timeline.drag_state(), p.mode) << p.at.x();
        release(p.at);
    }

    // A press on an empty lane clears the selection, emits -1 and starts no drag.
    selected.clear();
    press({550, 40});
    EXPECT_EQ(timeline.selected_clip, -1);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toInt(), -1);
    EXPECT_EQ(timeline.drag_state(), DragMode::None);
    press({550, 40});  // emitted again for the same value
    EXPECT_EQ(selected.count(), 2);
}

TEST_F(TimelineTest, MoveDragFollowsThePointerAndKeepsTrackKinds)
{
    attach({make_clip(0, 2, 0, 2)});  // x 150..210 on V1
    timeline.snap_enabled = [] { return false; };
    QSignalSpy moved(&timeline, &TimelineWidget::clip_moved);

    press({160, 40});  // 1/3 s into the clip
    move({190, 40});
    EXPECT_DOUBLE_EQ(project.clips[0].timeline_start, 3.0);
    move({190, 80});  // over the audio row: stays on V1
    EXPECT_EQ(project.clips[0].track_idx, 0);
    move({190, 110});  // over V2: moves there
    EXPECT_EQ(project.clips[0].track_idx, 2);
    move({190, 200});  // below the rows: stays where it is
    EXPECT_EQ(project.clips[0].track_idx, 2);
    move({95, 10});  // over the ruler, before the start of time: clamps at 0
    EXPECT_EQ(project.clips[0].track_idx, 2);
    EXPECT_DOUBLE_EQ(project.clips[0].timeline_start, 0.0);
    EXPECT_EQ(moved.count(), 5);
    release({95, 10});
    move({300, 40});
    EXPECT_EQ(moved.count(), 5);

    // A clip whose index went away ends the drag's effect.
    press({92, 110});
    project.raw_remove_clip(0);
    move({200, 110});
    EXPECT_EQ(moved.count(), 5);
}

TEST_F(TimelineTest, MoveSnapsToPlayheadAndClipEdges)
{
    // Clip 1 (dragged) starts at 0.125 s; clip 0 spans 10.25..11.25 s, clip 2 13..15 s.
    attach({make_clip(2, 10.25, 0, 1), make_clip(0, 0.125, 0, 1), make_clip(2, 13, 0, 2)});
    QSignalSpy moved(&timeline, &TimelineWidget::clip_moved);
    timeline.set_playhead(10.0);
    press({105, 40});  // 0.5 s: 0.375 s into clip 1

    // Six pixels at 30 px/s: 0.2 s.
    const struct {
        int x;
        double wanted, start;
    } cases[] = {
        {405, 10.125, 10.0},              // as far from the playhead as from clip 0: playhead
        {406, 10.125 + 1 / 30.0, 10.25},  // clip 0's start is strictly closer
        {400, 10.125 - 5 / 30.0, 10.0},   // the playhead
        {436, 11.125 + 1 / 30.0, 11.25},  // clip 0's end
        {550, 14.9583, 15.0},             // clip 2's end
        {520, 13.9583, 13.9583},          // nothing within reach
    };
    for (const auto& c : cases) {
        move({c.x, 40});
        ASSERT_FALSE(moved.isEmpty());
        EXPECT_NEAR(moved.last().at(2).toDouble(), c.start, 1e-4) << c.x;
        EXPECT_NEAR((c.x - 90) / 30.0 - 0.375, c.wanted, 1e-4) << c.x;
    }

    timeline.snap_enabled = [] { return false; };
    move({405, 40});
    EXPECT_DOUBLE_EQ(moved.last().at(2).toDouble(), 10.125);
    timeline.snap_enabled = nullptr;  // an empty predicate means no snapping either
    move({400, 40});
    EXPECT_NEAR(moved.last().at(2).toDouble(), 10.125 - 5 / 30.0, 1e-9);
}

TEST_F(TimelineTest, TrimDrags)
{
    // Source span 2..6 s placed at 3 s: box x 180..300.
    attach({make_clip(0, 3, 2, 6)});
    QSignalSpy trimmed(&timeline, &TimelineWidget::clip_trimmed);

    // Trim in: the in-point moves with the pointer; the clip keeps its place.
    press({181, 40});
    EXPECT_EQ(timeline.drag_state(), DragMode::TrimIn);
    const struct {
        int x;
        double t_in;
    } in_moves[] = {
        {211, 3.0},         // +1 s
        {226, 3.5},         // +1.5 s from the press, not compounded over the steps
        {500, 6.0 - 0.05},  // past the out-point: stops 0.05 s before it
        {90, 0.0},          // past the source's start
        {151, 1.0},         // -1 s from the press
    };
    for (const auto& m : in_moves) {
        move({m.x, 40});
        EXPECT_NEAR(project.clips[0].t_in, m.t_in, 1e-9) << m.x;
        EXPECT_DOUBLE_EQ(project.clips[0].t_out, 6.0);
        EXPECT_DOUBLE_EQ(project.clips[0].timeline_start, 3.0);
    }
    release({151, 40});

    // Trim out: t_in 1 at 3 s, so the box is 180..330; the out-point follows the pointer.
    press({329, 40});
    EXPECT_EQ(timeline.drag_state(), DragMode::TrimOut);
    const struct {
        int x;
        double t_out;
    } out_moves[] = {
        {300, 5.0},   // pointer at 7 s: 7 - 3 + 1
        {990, 28.0},  // no upper bound
        {60, 1.05},   // left of the clip's start: the minimum length
    };
    for (const auto& m : out_moves) {
        move({m.x, 40});
        EXPECT_NEAR(project.clips[0].t_out, m.t_out, 1e-9) << m.x;
        EXPECT_DOUBLE_EQ(project.clips[0].t_in, 1.0);
    }
    release({60, 40});
    EXPECT_EQ(trimmed.count(), 8);
}

TEST_F(TimelineTest, ZoomWithControlWheel)
{
    attach({make_clip(1, 0, 0, 200)});
    wheel(120, Qt::ControlModifier);
    EXPECT_NEAR(timeline.zoom(), 33.0, 1e-9);
    wheel(120, Qt::ControlModifier);
    EXPECT_NEAR(timeline.zoom(), 36.3, 1e-9);
    wheel(-120, Qt::ControlModifier);
    EXPECT_NEAR(timeline.zoom(), 33.0, 1e-9);
    EXPECT_EQ(timeline.horizontalScrollBar()->maximum(), 90 - 600 + 6600 + 200);

    timeline.set_zoom(5);
    wheel(0, Qt::ControlModifier);  // zero counts as a step out
    EXPECT_EQ(timeline.zoom(), 5.0);
    timeline.set_zoom(250);
    EXPECT_EQ(timeline.zoom(), 200.0);
    timeline.set_zoom(std::nan(""));
    EXPECT_EQ(timeline.zoom(), 200.0);

    // Without Control the wheel scrolls and leaves the zoom alone.
    project.tracks[0].height_px = 600;
    project.raw_append_track(make_track(TrackKind::Audio, "A2"));
    const int before =
        timeline.verticalScrollBar()->value() + timeline.horizontalScrollBar()->value();
    wheel(-120, Qt::NoModifier);
    EXPECT_EQ(timeline.zoom(), 200.0);
    EXPECT_GT(timeline.verticalScrollBar()->value() + timeline.horizontalScrollBar()->value(),
              before);
}

TEST_F(TimelineTest, ContextMenuRequests)
{
    attach({make_clip(0, 1, 0, 4)});  // x 120..240 on V1
    QSignalSpy menu(&timeline, &TimelineWidget::clip_context_menu);
    timeline.selected_clip = -1;

    QContextMenuEvent on_clip(QContextMenuEvent::Mouse, QPoint(150, 40), QPoint(1150, 740));
    QApplication::sendEvent(timeline.viewport(), &on_clip);
    ASSERT_EQ(menu.count(), 1);
    EXPECT_EQ(menu.at(0).at(0).toInt(), 0);
    EXPECT_EQ(menu.at(0).at(1).toPoint(), QPoint(1150, 740));

    QContextMenuEvent on_lane(QContextMenuEvent::Mouse, QPoint(500, 40), QPoint(1500, 740));
    QApplication::sendEvent(timeline.viewport(), &on_lane);
    EXPECT_EQ(menu.count(), 1);
    EXPECT_EQ(timeline.selected_clip, -1);  // a right click never selects
}

TEST_F(TimelineTest, PlayheadAndKeyframes)
{
    timeline.set_playhead(-3);
    EXPECT_EQ(timeline.playhead_time(), 0.0);
    timeline.set_playhead(std::nan(""));
    EXPECT_EQ(timeline.playhead_time(), 0.0);
    timeline.set_playhead(12.5);
    EXPECT_EQ(timeline.playhead_time(), 12.5);

    // The window repeats the position on every poll: an unmoved playhead paints nothing.
    PaintCounter paints(timeline.viewport());
    QApplication::processEvents();
    paints.count = 0;
    timeline.set_playhead(12.5);
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 0);
    timeline.set_playhead(13);
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 1);
    timeline.set_keyframes({0, 2, 4});
    EXPECT_EQ(timeline.keyframe_times(), (std::vector<double>{0, 2, 4}));
}

TEST_F(TimelineTest, WithoutProjectNothingReacts)
{
    QSignalSpy seek(&timeline, &TimelineWidget::seek_requested);
    QSignalSpy selected(&timeline, &TimelineWidget::clip_selected);
    press({150, 10});
    press({150, 40});
    move({200, 40});
    EXPECT_EQ(seek.count() + selected.count(), 0);
    EXPECT_EQ(timeline.drag_state(), DragMode::None);
    EXPECT_EQ(timeline.track_at_y(30), -1);
    EXPECT_EQ(timeline.content_end(), 0.0);

    // A project deleted before the timeline leaves it empty rather than dangling.
    auto* doomed = new Project;
    doomed->tracks = project.tracks;
    doomed->clips = {make_clip(0, 1, 0, 4)};
    timeline.set_project(doomed);
    delete doomed;
    press({150, 40});
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(colour_at(picture(), 150, 40), "#0c0a14");
}
