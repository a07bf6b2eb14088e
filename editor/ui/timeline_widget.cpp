/*
 * Draws the project's tracks and clips on a scrolling timeline and turns mouse input into
 * requests: the ruler scrubs the playhead, a press on a clip selects it and starts a move or trim,
 * and later moves emit clip_moved or clip_trimmed without editing the project here. Times map to
 * pixels through px_per_s and the horizontal scroll value, rows through track heights and the
 * vertical one. Painting goes ruler, lanes, clips, playhead, with small boxes copied from a sprite
 * cache and captions from a laid-out text cache.
 */
#include "editor/ui/timeline_widget.h"

#include "compat/qt_compat.h"
#include "editor/project/project.h"
#include "editor/ui/palette.h"
#include "paths/paths.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStaticText>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vexo::editor {

namespace {

// How near the pointer must be to a clip's left or right edge, in pixels, for a press to trim
// instead of move.
constexpr int kEdgeZonePx = 6;
// Trims never make a clip shorter than this, in source seconds.
constexpr double kMinClipLengthS = 0.05;
constexpr double kMinZoom = 5;
constexpr double kMaxZoom = 200;
constexpr int kDefaultTrackHeight = 36;
constexpr double kZoomStep = 1.1;
// When many boxes are in view most are narrow (they share the rows' width), and narrow
// boxes come in few shapes: each shape is drawn once into a sprite and copied after.
constexpr int kSpriteMaxWidth = 64;
constexpr int kSpriteMaxHeight = 256;
constexpr int kSpriteMargin = 2;  // room for the selection pen outside the box
// Sprite cache size; when full it is emptied and refilled as boxes are drawn.
constexpr int kMaxCachedSprites = 512;
// Laid-out captions kept between paints; more distinct labels than this start afresh.
constexpr int kMaxCachedCaptions = 4096;
constexpr double kZoomOutFactor = 0.9090909090909091;  // nearest double to 1 / 1.1

const QColor& kBackground = palette::kBackground;
const QColor& kRuler = palette::kBackgroundRaised;
const QColor& kRulerText = palette::kTextMuted;
const QColor& kHeader = palette::kBackgroundPanel;
const QColor& kText = palette::kText;
const QColor& kLaneEven = palette::kBackgroundRaised;
const QColor kLaneOdd{"#0e1218"};
const QColor& kRowLine = palette::kBorderMuted;
const QColor kClipFill{"#1c2a44"};
const QColor kTextClipFill{"#1a1f3a"};
const QColor kClipBorder{"#2c3e62"};
const QColor& kSelectedBorder = palette::kAccent;

// Rounds half away from zero; far-off times (or infinity) pin to a far-off pixel instead
// of overflowing.
int round_px(double value)
{
    // ±1e9 fits in an int, so the cast after the clamp cannot overflow; NaN would pass the clamp
    // unchanged, so it is caught first.
    constexpr double kLimit = 1e9;
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::lround(std::clamp(value, -kLimit, kLimit)));
}

int trunc_px(double value)
{
    constexpr double kLimit = 1e9;
    if (std::isnan(value))
        return 0;
    return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

double clip_end(const ProjectClip& clip)
{
    // The end on the timeline: the start plus the length of the used part of the source, t_out
    // minus t_in.
    return clip.timeline_start + clip.t_out - clip.t_in;
}

QString clip_caption(const ProjectClip& clip)
{
    if (!clip.label.empty())
        return QString::fromStdString(clip.label);
    return paths::to_qstring(clip.source.filename());
}

}  // namespace

TimelineWidget::TimelineWidget(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Tracking is on for the viewport too, so moves without a button reach mouseMoveEvent and set
    // the cursor over clip edges.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setMinimumHeight(120);
    viewport()->setStyleSheet(QStringLiteral("background:#0c0a14;"));
}

TimelineWidget::~TimelineWidget() = default;

void TimelineWidget::set_project(Project* p)
{
    project = p;
    // On each change of the project the scroll ranges are recomputed, since the timeline's length
    // and the rows' heights may differ.
    if (p)
        connect(p, &Project::changed, this, [this] {
            update_scroll_ranges();
            viewport()->update();
        });
    update_scroll_ranges();
    viewport()->update();
}

void TimelineWidget::set_playhead(double seconds)
{
    const double t = seconds > 0 ? seconds : 0;  // NaN fails the test too
    // The window's 60 ms poll calls this also while paused: an unmoved playhead needs
    // no repaint of the whole timeline.
    if (t == playhead)
        return;
    playhead = t;
    viewport()->update();
}

void TimelineWidget::set_keyframes(const std::vector<double>& times)
{
    keyframes = times;
    viewport()->update();
}

void TimelineWidget::set_zoom(double value)
{
    // Out-of-range values pin to the bounds; NaN fails both comparisons and leaves the zoom
    // unchanged.
    if (value > kMaxZoom)
        px_per_s = kMaxZoom;
    else if (value < kMinZoom)
        px_per_s = kMinZoom;
    else if (std::isnan(value))
        return;
    else
        px_per_s = value;
    update_scroll_ranges();
    viewport()->update();
}

int TimelineWidget::time_to_x(double t) const
{
    // The header column stays fixed at the left; at 50 px/s and scroll 100, t = 4 s lands at
    // header_w + 100.
    return header_w + round_px(t * px_per_s - horizontalScrollBar()->value());
}

double TimelineWidget::x_to_time(int x) const
{
    // Points over the header count as its right edge, so they map to the time at the left edge of
    // the lanes, never before it.
    return (horizontalScrollBar()->value() + std::max(x - header_w, 0)) / px_per_s;
}

int TimelineWidget::track_height(int i) const
{
    // A track index out of range falls back to the default height, so such a clip still gets a
    // box.
    if (!project || !project->track_index_valid(i))
        return kDefaultTrackHeight;
    return project->tracks[size_t(i)].height_px;
}

int TimelineWidget::track_top(int i) const
{
    // Sums the heights of the tracks above i, starting below the ruler and moved up by the
    // vertical scroll; an i past the last track gives the bottom of all rows.
    int top = ruler_h - verticalScrollBar()->value();
    if (!project)
        return top;
    const int count = std::min(i, int(project->tracks.size()));
    for (int k = 0; k < count; ++k)
        top += project->tracks[size_t(k)].height_px;
    return top;
}

int TimelineWidget::track_at_y(int y) const
{
    if (!project)
        return -1;
    int top = track_top(0);
    for (int i = 0; i < int(project->tracks.size()); ++i) {
        const int height = project->tracks[size_t(i)].height_px;
        // Returns -1 above the first row, below the last, or without a project.
        if (top <= y && y < top + height)
            return i;
        top += height;
    }
    return -1;
}

QRect TimelineWidget::clip_box(const ProjectClip& clip) const
{
    const int x0 = time_to_x(clip.timeline_start);
    const int x1 = time_to_x(clip_end(clip));
    // The box is inset two pixels from the row's top and bottom and at least two pixels wide, so a
    // very short clip stays visible and clickable.
    return QRect(x0, track_top(clip.track_idx) + 2, std::max(x1 - x0, 2),
                 track_height(clip.track_idx) - 4);
}

double TimelineWidget::content_end() const
{
    double end = 0;
    if (project)
        for (const ProjectClip& clip : project->clips)
            end = std::max(end, clip_end(clip));
    return end;
}

int TimelineWidget::clip_at(const QPoint& pos) const
{
    // Walks from the last clip down: clips are painted in index order, so the one on top wins
    // where boxes overlap.
    for (int i = int(project->clips.size()) - 1; i >= 0; --i)
        if (clip_box(project->clips[size_t(i)]).contains(pos))
            return i;
    return -1;
}

void TimelineWidget::update_scroll_ranges()
{
    const int view_w = viewport()->width();
    const int view_h = viewport()->height();
    // The content width runs to the latest clip end, with 200 pixels of slack past it to scroll
    // into.
    const int content_px = trunc_px(content_end() * px_per_s);
    horizontalScrollBar()->setRange(0, std::max(header_w - view_w + content_px + 200, 0));
    horizontalScrollBar()->setPageStep(view_w - header_w);

    int total_h = ruler_h;
    if (project)
        for (const Track& track : project->tracks)
            total_h += track.height_px;
    verticalScrollBar()->setRange(0, std::max(total_h - view_h, 0));
    verticalScrollBar()->setPageStep(view_h);
}

double TimelineWidget::snap_start(int clip_idx, double t) const
{
    // The snap window is six pixels at any zoom, 0.12 s at 50 px/s. Candidates are the playhead
    // and every other clip's start and end; the nearest inside the window wins, else t stays.
    double best = 6.0 / px_per_s + 1e-9;  // six pixels, in seconds
    double result = t;
    const auto consider = [&](double candidate) {
        const double distance = std::abs(candidate - t);
        if (distance < best) {
            best = distance;
            result = candidate;
        }
    };
    consider(playhead);
    for (int i = 0; i < int(project->clips.size()); ++i) {
        if (i == clip_idx)
            continue;
        const ProjectClip& other = project->clips[size_t(i)];
        consider(other.timeline_start);
        consider(clip_end(other));
    }
    return result;
}

void TimelineWidget::mousePressEvent(QMouseEvent* event)
{
    if (!project || event->button() != Qt::LeftButton)
        return;
    const QPointF at = compat::event_position(event);
    const QPoint pos(int(at.x()), int(at.y()));

    // A press on the ruler jumps the playhead there and keeps scrubbing while the button is held.
    if (pos.y() < ruler_h) {
        drag_mode = DragMode::Scrub;
        playhead = x_to_time(pos.x());
        emit seek_requested(playhead);
        viewport()->update();
        return;
    }

    const int hit = clip_at(pos);
    // A press on an empty lane clears the selection: hit is -1 and is emitted as such.
    selected_clip = hit;
    emit clip_selected(hit);
    if (hit >= 0) {
        const ProjectClip& clip = project->clips[size_t(hit)];
        const QRect box = clip_box(clip);
        // The left edge is tested first, so on a box narrow enough for both zones a press trims
        // the in-point.
        if (std::abs(pos.x() - box.left()) <= kEdgeZonePx)
            drag_mode = DragMode::TrimIn;
        else if (std::abs(pos.x() - box.right()) <= kEdgeZonePx)
            drag_mode = DragMode::TrimOut;
        else
            drag_mode = DragMode::Move;
        drag_clip = hit;
        drag_press_time = x_to_time(pos.x());
        // drag_offset keeps the grab point under the pointer during a move; drag_press_time and
        // drag_press_in anchor a trim of the in-point.
        drag_offset = drag_press_time - clip.timeline_start;
        drag_press_in = clip.t_in;
    }
    viewport()->update();
}

void TimelineWidget::mouseReleaseEvent(QMouseEvent*)
{
    drag_mode = DragMode::None;
}

void TimelineWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!project)
        return;
    const QPointF at = compat::event_position(event);
    const QPoint pos(int(at.x()), int(at.y()));

    switch (drag_mode) {
        case DragMode::None: {
            // With no drag only the cursor changes: a resize cursor over an edge zone, a move
            // cursor over the body of the first clip that contains the pointer.
            Qt::CursorShape shape = Qt::ArrowCursor;
            for (const ProjectClip& clip : project->clips) {
                const QRect box = clip_box(clip);
                if (!box.contains(pos))
                    continue;
                const bool on_edge = std::abs(pos.x() - box.left()) <= kEdgeZonePx ||
                                     std::abs(pos.x() - box.right()) <= kEdgeZonePx;
                shape = on_edge ? Qt::SizeHorCursor : Qt::SizeAllCursor;
                break;
            }
            viewport()->setCursor(shape);
            return;
        }
        case DragMode::Scrub:
            playhead = x_to_time(pos.x());
            emit seek_requested(playhead);
            viewport()->update();
            return;
        case DragMode::Move:
        case DragMode::TrimIn:
        case DragMode::TrimOut:
            break;
    }

    // A drag_clip index no longer valid for the project stops the drag from emitting anything.
    if (!project->clip_index_valid(drag_clip))
        return;
    // Read afresh: the window applies every request before the next move arrives.
    const ProjectClip& clip = project->clips[size_t(drag_clip)];
    const double pointer = x_to_time(pos.x());

    if (drag_mode == DragMode::Move) {
        // Starts are kept at zero or later; snapping applies only when a snap_enabled callback is
        // set and returns true.
        double start = std::max(pointer - drag_offset, 0.0);
        if (snap_enabled && snap_enabled())
            start = snap_start(drag_clip, start);
        int track = clip.track_idx;
        const int target = track_at_y(pos.y());
        // The clip moves to the row under the pointer only when that row is of the same kind as
        // its current one; elsewhere it stays on its own track.
        if (target >= 0 && project->track_index_valid(clip.track_idx) &&
            project->tracks[size_t(target)].kind == project->tracks[size_t(clip.track_idx)].kind)
            track = target;
        emit clip_moved(drag_clip, track, start);
    } else if (drag_mode == DragMode::TrimIn) {
        // The in-point moves with the pointer from where both stood at the press; the
        // clip keeps its place on the timeline.
        double new_in = drag_press_in + (pointer - drag_press_time);
        // Example: pressed at 10 s with t_in 2, the pointer at 11.5 s gives new_in 3.5, then held
        // between 0 and t_out minus 0.05 s.
        const double upper = clip.t_out - kMinClipLengthS;
        if (new_in > upper)
            new_in = upper;
        else if (new_in < 0)
            new_in = 0;
        emit clip_trimmed(drag_clip, new_in, clip.t_out);
    } else {
        // The out-point follows the pointer's offset into the clip: start 4 s, t_in 1 s, pointer
        // at 7 s gives new_out 4 s; it stays at least 0.05 s past t_in.
        const double new_out =
            std::max(pointer - clip.timeline_start + clip.t_in, clip.t_in + kMinClipLengthS);
        emit clip_trimmed(drag_clip, clip.t_in, new_out);
    }
}

void TimelineWidget::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        return;
    }
    // Any vertical delta below 1, zero included, zooms out; a positive one zooms in; set_zoom then
    // clamps the result.
    set_zoom(px_per_s * (event->angleDelta().y() < 1 ? kZoomOutFactor : kZoomStep));
    event->accept();
}

void TimelineWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    const int width = viewport()->width();
    painter.fillRect(viewport()->rect(), kBackground);
    if (!project)
        return;
    paint_ruler(painter, width);
    paint_tracks(painter, width);
    paint_clips(painter, width);

    // The playhead is drawn last, over the clips, and not where it would fall behind the header.
    const int x = time_to_x(playhead);
    if (x >= header_w) {
        painter.setPen(QPen(kText, 2));
        painter.drawLine(x, 0, x, viewport()->height());
    }
}

void TimelineWidget::paint_ruler(QPainter& painter, int width) const
{
    painter.fillRect(0, 0, width, ruler_h, kRuler);
    painter.setPen(kRulerText);
    // Tick spacing grows as the zoom falls: every 10 s below 8 px/s, every 5 s below 15 px/s, else
    // every second.
    const int step = px_per_s < 8 ? 10 : px_per_s < 15 ? 5 : 1;
    const long long last = static_cast<long long>(trunc_px(content_end())) + step;
    // Only the ticks in view are walked (one step of slack each side): a clip that ends
    // absurdly late must not cost a loop over every second of the timeline on each paint.
    const double scrolled_px = horizontalScrollBar()->value();
    // At 10 px/s with step 5 and scroll 230 px, 230/10 = 23 rounds down to 20, and the loop starts
    // one step earlier, at 15 s.
    const long long first_in_view = static_cast<long long>(scrolled_px / px_per_s) / step * step;
    const long long last_in_view =
        static_cast<long long>((scrolled_px + width - header_w) / px_per_s) + step;
    for (long long s = std::max(first_in_view - step, 0LL); s <= std::min(last, last_in_view);
         s += step) {
        const int x = time_to_x(double(s));
        if (x < header_w || x > width)
            continue;
        painter.drawLine(x, ruler_h - 6, x, ruler_h);
        painter.drawText(QPoint(x + 2, ruler_h - 8), QString::number(s) + u's');
    }
}

void TimelineWidget::paint_tracks(QPainter& painter, int width) const
{
    for (int i = 0; i < int(project->tracks.size()); ++i) {
        const Track& track = project->tracks[size_t(i)];
        const int y = track_top(i);
        const int h = track.height_px;
        painter.fillRect(0, y, header_w, h, kHeader);
        painter.setPen(kText);
        painter.drawText(QRect(8, y, header_w - 12, h), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(track.name));
        painter.fillRect(header_w, y, width - header_w, h, i % 2 == 0 ? kLaneEven : kLaneOdd);
        painter.setPen(kRowLine);
        painter.drawLine(0, y + h - 1, width, y + h - 1);
    }
}

void TimelineWidget::paint_clips(QPainter& painter, int width) const
{
    const int height = viewport()->height();
    const QFontMetrics metrics(painter.font());
    // Sprites are copied pixel for pixel, which matches drawing only at a ratio of 1.
    const bool use_sprites = painter.device()->devicePixelRatioF() == 1.0;
    const QRect view = viewport()->rect();
    for (int i = 0; i < int(project->clips.size()); ++i) {
        const ProjectClip& clip = project->clips[size_t(i)];
        const QRect box = clip_box(clip);
        if (box.right() < header_w || box.left() > width)
            continue;
        // Rows scrolled out of sight would be drawn to no effect.
        if (box.bottom() + 2 < 0 || box.top() - 2 > height)
            continue;
        // Where Qt::AlignVCenter would put one line of text (half pixels included).
        const double text_top = (box.height() - metrics.height()) / 2.0;
        const bool is_text = clip.kind == kind_code(ClipKind::Text);
        const bool selected = i == selected_clip;
        const QRect sprite_rect =
            box.adjusted(-kSpriteMargin, -kSpriteMargin, kSpriteMargin, kSpriteMargin);
        // Boxes cut by the viewport's edge rasterise a little differently: drawn directly.
        if (use_sprites && box.width() <= kSpriteMaxWidth && box.height() <= kSpriteMaxHeight &&
            view.contains(sprite_rect)) {
            painter.drawPixmap(sprite_rect.topLeft(), box_sprite(box.size(), is_text, selected));
        } else {
            draw_box(painter, box, is_text, selected);
        }
        const QRect text_box = box.adjusted(6, 0, -6, 0);
        if (text_box.width() <= 0)
            continue;
        painter.setPen(kText);
        // The clip rectangle cuts the caption at the box's inner edge; it is turned off again so
        // later drawing is not cut.
        painter.setClipRect(text_box);
        painter.drawStaticText(QPointF(text_box.left(), text_box.top() + text_top),
                               caption_text(clip_caption(clip)));
        painter.setClipping(false);
    }
}

void TimelineWidget::draw_box(QPainter& painter, const QRect& box, bool is_text, bool selected)
{
    // The pens are built once for all paints; the selected border is twice as wide, which the
    // sprite margin makes room for.
    static const QPen normal_pen(kClipBorder, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    static const QPen selected_pen(kSelectedBorder, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter.setBrush(is_text ? kTextClipFill : kClipFill);
    painter.setPen(selected ? selected_pen : normal_pen);
    painter.drawRoundedRect(box, 4, 4, Qt::AbsoluteSize);
}

const QPixmap& TimelineWidget::box_sprite(QSize size, bool is_text, bool selected) const
{
    // Packs the shape into one key: width in the low 16 bits, height from bit 16, the text flag at
    // bit 32, selection at bit 33; a 40×32 selected text box gives 40 | 32<<16 | 1<<32 | 1<<33.
    // Callers keep width ≤ 64 and height ≤ 256, so the fields never overlap.
    const quint64 key = quint64(size.width()) | quint64(size.height()) << 16 |
                        quint64(is_text) << 32 | quint64(selected) << 33;
    auto it = box_sprites.find(key);
    if (it == box_sprites.end()) {
        // A full cache is emptied at once rather than trimmed.
        if (box_sprites.size() >= kMaxCachedSprites)
            box_sprites.clear();
        QPixmap sprite(size + QSize(2 * kSpriteMargin, 2 * kSpriteMargin));
        sprite.fill(Qt::transparent);
        QPainter painter(&sprite);
        draw_box(painter, QRect(QPoint(kSpriteMargin, kSpriteMargin), size), is_text, selected);
        painter.end();
        it = box_sprites.insert(key, sprite);
    }
    return it.value();
}

const QStaticText& TimelineWidget::caption_text(const QString& caption) const
{
    auto it = captions.find(caption);
    if (it == captions.end()) {
        if (captions.size() >= kMaxCachedCaptions)
            captions.clear();
        QStaticText text(caption);
        text.setTextFormat(Qt::PlainText);
        text.setPerformanceHint(QStaticText::AggressiveCaching);
        it = captions.insert(caption, text);
    }
    return it.value();
}

void TimelineWidget::changeEvent(QEvent* event)
{
    // Laid-out captions depend on the font, so a font change drops them all.
    if (event->type() == QEvent::FontChange)
        captions.clear();
    QAbstractScrollArea::changeEvent(event);
}

void TimelineWidget::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_ranges();
}

void TimelineWidget::contextMenuEvent(QContextMenuEvent* event)
{
    if (!project)
        return;
    const int hit = clip_at(event->pos());
    if (hit >= 0)
        emit clip_context_menu(hit, event->globalPos());
}

void TimelineWidget::scrollContentsBy(int, int)
{
    // Every position is computed from the scroll bars' values at paint time, so a repaint is all a
    // scroll needs.
    viewport()->update();
}

}  // namespace vexo::editor
