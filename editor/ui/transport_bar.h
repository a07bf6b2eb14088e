// Playback controls above the timeline: speed, frame and key-frame steps, marks,
// play/pause, "+ Add Clip" and the time display. It only emits; the window wires it.
#pragma once

#include <QHash>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vexo::editor {

class TransportBar : public QWidget {
    Q_OBJECT

public:
    explicit TransportBar(QWidget* parent = nullptr);

    void set_playing(bool playing);
    void set_time(double current, double duration);
    void set_active_speed(double factor);

    // "m:ss.ss"; negative, NaN and infinite times show "0:00.00".
    static QString format_time(double seconds);

    QPushButton* play_button = nullptr;
    QPushButton* prev_frame_button = nullptr;
    QPushButton* next_frame_button = nullptr;
    QPushButton* prev_key_button = nullptr;
    QPushButton* next_key_button = nullptr;
    QPushButton* mark_in_button = nullptr;
    QPushButton* mark_out_button = nullptr;
    QPushButton* add_button = nullptr;
    QLabel* time_label = nullptr;
    // Keyed by int(factor * 1000): 250, 500, 1000, 2000.
    QHash<int, QPushButton*> speed_buttons;
    bool playing = false;

signals:
    void play_pause();
    void prev_keyframe();
    void next_keyframe();
    void mark_in();
    void mark_out();
    void frame_back();
    void frame_forward();
    void speed_changed(double factor);
    void add_segment();

private:
    QPushButton* make_icon_button(const char* svg, const QString& colour, const QString& tooltip,
                                  const QString& object_name, int width, int height, int icon_size);
};

}  // namespace vexo::editor
