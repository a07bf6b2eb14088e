// The editor's timeline: ruler, track rows, clip boxes, selection and playhead. Gestures
// become requests (seek, select, move, trim, context menu); the widget never edits the
// project itself and repaints whenever the project announces a change.
#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QStaticText>
#include <QString>

class QPainter;

#include <functional>
#include <vector>

namespace vexo::editor {

class Project;
struct ProjectClip;

class TimelineWidget : public QAbstractScrollArea {
    Q_OBJECT

public:
    enum class DragMode : int { None = 0, Scrub = 1, Move = 2, TrimIn = 3, TrimOut = 4 };

    explicit TimelineWidget(QWidget* parent = nullptr);
    ~TimelineWidget() override;

    // Not owned. Every call adds one more connection to the project's `changed`.
    void set_project(Project* p);
    // Negative and NaN times put the playhead at 0. Emits nothing.
    void set_playhead(double seconds);
    // Kept for callers; neither drawn nor used for snapping.
    void set_keyframes(const std::vector<double>& times);
    // Clamped to 5..200 pixels per second.
    void set_zoom(double px_per_s);
    double zoom() const { return px_per_s; }

    double playhead_time() const { return playhead; }
    DragMode drag_state() const { return drag_mode; }
    const std::vector<double>& keyframe_times() const { return keyframes; }

    // Geometry, in viewport pixels.
    int time_to_x(double t) const;
    double x_to_time(int x) const;
    int track_height(int i) const;
    int track_top(int i) const;
    int track_at_y(int y) const;
    QRect clip_box(const ProjectClip& clip) const;
    double content_end() const;

    // Index into the project's clips, -1 for none; read by the window.
    int selected_clip = -1;
    // Asked before each snapped move; the window swaps it when "Snap to keyframes" toggles.
    std::function<bool()> snap_enabled = [] { return true; };

signals:
    void seek_requested(double seconds);
    void clip_selected(int clip_idx);
    void clip_moved(int clip_idx, int new_track, double new_start);
    void clip_trimmed(int clip_idx, double t_in, double t_out);
    void clip_split_at(int clip_idx, double t_relative);
    void clip_context_menu(int clip_idx, QPoint global_pos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent* event) override;

private:
    void update_scroll_ranges();
    // Topmost clip (last in the list) whose box holds the point, or -1.
    int clip_at(const QPoint& pos) const;
    double snap_start(int clip_idx, double t) const;
    void paint_ruler(QPainter& painter, int width) const;
    void paint_tracks(QPainter& painter, int width) const;
    void paint_clips(QPainter& painter, int width) const;
    static void draw_box(QPainter& painter, const QRect& box, bool is_text, bool selected);
    const QPixmap& box_sprite(QSize size, bool is_text, bool selected) const;
    // Shaping a caption costs more than painting its box; the layout is kept per text.
    const QStaticText& caption_text(const QString& caption) const;

    // Not owned; guarded so that a project deleted first leaves an empty timeline.
    QPointer<Project> project;
    double playhead = 0;
    double px_per_s = 30;
    int header_w = 90;
    int ruler_h = 22;
    DragMode drag_mode = DragMode::None;
    int drag_clip = -1;
    double drag_offset = 0;
    // At the press of a trim-in drag: the clip's in-point and the pointer's time.
    double drag_press_in = 0;
    double drag_press_time = 0;
    std::vector<double> keyframes;
    mutable QHash<QString, QStaticText> captions;
    mutable QHash<quint64, QPixmap> box_sprites;
};

}  // namespace vexo::editor
