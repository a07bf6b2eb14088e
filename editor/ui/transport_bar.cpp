/*
 * Builds the playback bar as one horizontal row: a "Speed" label, a segment of four speed buttons,
 * a group of fixed-size icon buttons, an add button and a time label, with two stretches setting
 * the controls off from the time display on the right. Every button's clicked signal is relayed as
 * one of the bar's own signals, and nothing here acts on playback itself. The window pushes state
 * back through set_playing, set_time and set_active_speed, which only restyle or relabel widgets
 * that already exist. Speed buttons are found again by an integer key derived from their factor,
 * so building and selecting must use the same speed_key conversion.
 */
#include "editor/ui/transport_bar.h"

#include "editor/ui/palette.h"
#include "editor/ui/transport_icons.h"

#include <QColor>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace vexo::editor {

namespace {

// The order here is the left-to-right order of the speed buttons, and each value also supplies
// that button's label and its key in speed_buttons.
constexpr double kSpeedFactors[] = {0.25, 0.5, 1.0, 2.0};

// The bar's own box model for its buttons: a host's theme (OBS Studio's pads every push
// button by 6 x 16 pixels and adds margins) would otherwise leave no room for the icons in
// their fixed sizes and squeeze the speed labels. A widget's own sheet wins over the
// application's, for these properties only; colours stay the host's.
constexpr const char* kButtonBoxes =
    "QPushButton { margin: 0px; min-height: 0px; min-width: 0px; padding: 2px 8px; }"
    "QPushButton#frameBtn, QPushButton#keyBtn, QPushButton#markInBtn, "
    "QPushButton#markOutBtn, QPushButton#primaryBtn { padding: 0px; }";

// int(factor * 1000) truncated; values that do not fit an int match no button.
int speed_key(double factor)
{
    // Example: 0.25 gives 250.0, stored as 250, and 0.3333 truncates to 333. Testing against the
    // int limits before the cast keeps NaN, infinities and huge factors away from an undefined
    // conversion; INT_MIN is never the key of a real button, so such factors select nothing.
    const double scaled = factor * 1000.0;
    if (!std::isfinite(scaled) || scaled >= double(INT_MAX) || scaled <= double(INT_MIN))
        return INT_MIN;
    return static_cast<int>(scaled);
}

}  // namespace

TransportBar::TransportBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("transportBar"));
    // A widget's own style sheet also applies to its children, so this one reaches every button
    // the constructor creates below.
    setStyleSheet(QString::fromLatin1(kButtonBoxes));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(22, 14, 22, 14);
    layout->setSpacing(6);

    auto* speed_label = new QLabel(QStringLiteral("Speed"), this);
    speed_label->setObjectName(QStringLiteral("speedLabel"));
    layout->addWidget(speed_label);

    auto* segment = new QFrame(this);
    segment->setObjectName(QStringLiteral("speedSegment"));
    auto* segment_layout = new QHBoxLayout(segment);
    segment_layout->setContentsMargins(3, 3, 3, 3);
    segment_layout->setSpacing(0);
    for (const double factor : kSpeedFactors) {
        // The 'g' format drops trailing zeros, so 0.25 reads "0.25x" and 1.0 reads "1x".
        auto* button =
            new QPushButton(QString::number(factor, 'g', 6) + QStringLiteral("x"), segment);
        button->setObjectName(QStringLiteral("speedBtn"));
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumSize(40, 22);
        // Never narrower than its text needs under the style in force.
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The factor is captured by value, so each button reports its own factor; the bar
        // highlights it before telling the window.
        connect(button, &QPushButton::clicked, this, [this, factor] {
            set_active_speed(factor);
            emit speed_changed(factor);
        });
        segment_layout->addWidget(button);
        speed_buttons.insert(speed_key(factor), button);
    }
    layout->addWidget(segment);
    // This must run after the loop, because it only marks buttons already stored in speed_buttons;
    // it starts the bar with normal speed shown as active.
    set_active_speed(1.0);

    layout->addStretch(1);

    const QString muted = palette::kTextMuted.name();
    const QString accent = palette::kAccent.name();
    const QString white = QStringLiteral("#ffffff");
    // The object names passed here are the ones the bar's own sheet strips of padding, which
    // leaves room for the icon sizes of 18, 20 and 24 inside these fixed button sizes.
    prev_frame_button =
        make_icon_button(icons::kPrevFrame, muted, QStringLiteral("Previous frame (,)"),
                         QStringLiteral("frameBtn"), 34, 32, 18);
    prev_key_button =
        make_icon_button(icons::kPrevKeyframe, accent, QStringLiteral("Previous keyframe ([)"),
                         QStringLiteral("keyBtn"), 34, 32, 18);
    mark_in_button = make_icon_button(icons::kMarkIn, accent, QStringLiteral("Mark in (i)"),
                                      QStringLiteral("markInBtn"), 40, 36, 20);

    play_button = make_icon_button(icons::kPlay, white, QStringLiteral("Play / Pause (space)"),
                                   QStringLiteral("primaryBtn"), 62, 44, 24);
    // The effect is installed on the play button alone, so only that button draws the glow, and
    // the zero offset spreads it evenly on all sides.
    auto* glow = new QGraphicsDropShadowEffect(play_button);
    glow->setBlurRadius(28);
    glow->setOffset(0, 0);
    glow->setColor(QColor(137, 87, 229, 180));
    play_button->setGraphicsEffect(glow);

    mark_out_button = make_icon_button(icons::kMarkOut, accent, QStringLiteral("Mark out (o)"),
                                       QStringLiteral("markOutBtn"), 40, 36, 20);
    next_key_button =
        make_icon_button(icons::kNextKeyframe, accent, QStringLiteral("Next keyframe (])"),
                         QStringLiteral("keyBtn"), 34, 32, 18);
    next_frame_button = make_icon_button(icons::kNextFrame, muted, QStringLiteral("Next frame (.)"),
                                         QStringLiteral("frameBtn"), 34, 32, 18);

    // Insertion order is the on-screen order, with the play button in the middle of the group.
    for (QPushButton* button : {prev_frame_button, prev_key_button, mark_in_button, play_button,
                                mark_out_button, next_key_button, next_frame_button})
        layout->addWidget(button);

    // Each clicked signal is connected straight to a bar signal, so a click re-emits it without a
    // slot of its own.
    connect(prev_frame_button, &QPushButton::clicked, this, &TransportBar::frame_back);
    connect(prev_key_button, &QPushButton::clicked, this, &TransportBar::prev_keyframe);
    connect(mark_in_button, &QPushButton::clicked, this, &TransportBar::mark_in);
    connect(play_button, &QPushButton::clicked, this, &TransportBar::play_pause);
    connect(mark_out_button, &QPushButton::clicked, this, &TransportBar::mark_out);
    connect(next_key_button, &QPushButton::clicked, this, &TransportBar::next_keyframe);
    connect(next_frame_button, &QPushButton::clicked, this, &TransportBar::frame_forward);

    layout->addSpacing(10);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFixedWidth(1);
    layout->addWidget(divider);
    layout->addSpacing(10);

    add_button = new QPushButton(QStringLiteral("+ Add Clip"), this);
    add_button->setObjectName(QStringLiteral("transportAdd"));
    add_button->setCursor(Qt::PointingHandCursor);
    add_button->setFixedHeight(34);
    add_button->setMinimumWidth(100);
    add_button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    add_button->setToolTip(QStringLiteral("Add current selection as a clip segment"));
    connect(add_button, &QPushButton::clicked, this, &TransportBar::add_segment);
    layout->addWidget(add_button);

    layout->addStretch(1);

    // The initial text matches what set_time(0, 0) would produce.
    time_label = new QLabel(QStringLiteral("0:00.00 / 0:00.00"), this);
    time_label->setObjectName(QStringLiteral("timeDisplay"));
    layout->addWidget(time_label);
}

QPushButton* TransportBar::make_icon_button(const char* svg, const QString& colour,
                                            const QString& tooltip, const QString& object_name,
                                            int width, int height, int icon_size)
{
    // The bar is only the parent here; the caller decides where the button goes in the layout. The
    // icon is rendered at exactly icon_size and the icon size is set to the same value, so the
    // pixmap is shown at its own size.
    auto* button = new QPushButton(this);
    button->setObjectName(object_name);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(width, height);
    button->setIcon(icons::render_icon(svg, icon_size, colour));
    button->setIconSize(QSize(icon_size, icon_size));
    button->setToolTip(tooltip);
    return button;
}

void TransportBar::set_playing(bool now_playing)
{
    // Called on every 60 ms poll: the icon is rendered (and the glowing button repainted)
    // only when the state changes. The constructor shows the play icon for `playing` false.
    if (now_playing == playing)
        return;
    playing = now_playing;
    // Same size and colour as the constructor's play icon, so toggling changes only the shape
    // shown.
    play_button->setIcon(icons::render_icon(now_playing ? icons::kPause : icons::kPlay, 24,
                                            QStringLiteral("#ffffff")));
    play_button->setIconSize(QSize(24, 24));
}

void TransportBar::set_time(double current, double duration)
{
    // Example: 65.5 and 120 give "1:05.50 / 2:00.00".
    time_label->setText(QStringLiteral("%1 / %2").arg(format_time(current), format_time(duration)));
}

QString TransportBar::format_time(double seconds)
{
    // NaN, infinities and negatives are turned away before the cast to long long, which would be
    // undefined for the first two.
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0:00.00");
    // Whole minutes by truncation: 125.5 s gives 2 minutes with 5.5 s left, and %05.2f pads the
    // rest to two integer digits, giving "2:05.50".
    long long minutes = static_cast<long long>(seconds / 60.0);
    // seconds / 60 may round up to the next whole minute; never print "-0.00".
    double rest = std::max(seconds - double(minutes) * 60.0, 0.0);
    // 59.996 s would print as "0:60.00": carry the rounded minute instead.
    char text[64];
    std::snprintf(text, sizeof text, "%05.2f", rest);
    // Trace: 59.996 s gives 0 minutes and 59.996 left, which %05.2f rounds to "60.00"; the test
    // sees '6' then '0' and prints "1:00.00" instead.
    if (text[0] == '6' && text[1] == '0') {
        ++minutes;
        rest = 0.0;
    }
    std::snprintf(text, sizeof text, "%lld:%05.2f", minutes, rest);
    return QString::fromLatin1(text);
}

void TransportBar::set_active_speed(double factor)
{
    // A factor with no matching key, such as 0.75 or NaN, leaves every button marked inactive.
    const int key = speed_key(factor);
    for (auto it = speed_buttons.cbegin(); it != speed_buttons.cend(); ++it) {
        QPushButton* button = it.value();
        button->setProperty("active", QVariant(it.key() == key));
        // Qt re-evaluates style sheet rules that test a dynamic property only when the widget is
        // polished again; without unpolish and polish the highlight would stay on the previously
        // active button.
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

}  // namespace vexo::editor
