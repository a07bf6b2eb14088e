/*
 * Checks TransportBar through its public widgets and signals: the static format_time, the
 * position/duration label, the speed buttons, the per-button signals, the play icon and the shared
 * icon renderer. Speed buttons live in speed_buttons, keyed by speed times 1000 (250 is "0.25x"),
 * and the highlighted one carries a true "active" dynamic property. The tests show that only mouse
 * clicks emit signals, while setters such as set_time, set_active_speed and set_playing change
 * only what is shown. Each test builds its own bar, so no state carries over between them.
 */
#include "editor/ui/transport_bar.h"
#include "editor/ui/transport_icons.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

using vexo::editor::TransportBar;

namespace {

// Returns the key of every speed button whose "active" property is set. The tests expect at most
// one, so the order of the keys does not affect the comparisons.
QList<int> active_speed_keys(const TransportBar& bar)
{
    QList<int> keys;
    for (auto it = bar.speed_buttons.cbegin(); it != bar.speed_buttons.cend(); ++it)
        if (it.value()->property("active").toBool())
            keys.append(it.key());
    return keys;
}

// Converting to ARGB32 makes pixel() return raw ARGB values, so qAlpha and qRgb comparisons do not
// depend on the pixmap's native format.
QImage icon_image(const QPushButton* button)
{
    return button->icon().pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// Rounding to hundredths comes before the minute split: 59.996 becomes 60.00 seconds, which
// carries to "1:00.00". Negative, NaN and infinite inputs all show zero.
TEST(TransportBarTest, FormatTime)
{
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0:00.00"},
        {5.25, "0:05.25"},
        {59.5, "0:59.50"},
        {75.5, "1:15.50"},
        {600, "10:00.00"},
        {3725.75, "62:05.75"},
        {59.996, "1:00.00"},  // rounds up into the next minute, never "0:60.00"
        {-1, "0:00.00"},
        {std::nan(""), "0:00.00"},
        {std::numeric_limits<double>::infinity(), "0:00.00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TransportBar::format_time(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(TransportBarTest, TimeDisplay)
{
    TransportBar bar;
    EXPECT_EQ(bar.time_label->text(), "0:00.00 / 0:00.00");
    bar.set_time(12.3, 0);
    EXPECT_EQ(bar.time_label->text(), "0:12.30 / 0:00.00");
    bar.set_time(61, 125.5);
    EXPECT_EQ(bar.time_label->text(), "1:01.00 / 2:05.50");
}

TEST(TransportBarTest, SpeedButtons)
{
    TransportBar bar;
    ASSERT_EQ(bar.speed_buttons.size(), 4);
    EXPECT_EQ(bar.speed_buttons.value(250)->text(), "0.25x");
    EXPECT_EQ(bar.speed_buttons.value(500)->text(), "0.5x");
    EXPECT_EQ(bar.speed_buttons.value(1000)->text(), "1x");
    EXPECT_EQ(bar.speed_buttons.value(2000)->text(), "2x");
    // 1x is highlighted before any click.
    EXPECT_EQ(active_speed_keys(bar), QList<int>{1000});

    QSignalSpy speed(&bar, &TransportBar::speed_changed);
    QTest::mouseClick(bar.speed_buttons.value(250), Qt::LeftButton);
    ASSERT_EQ(speed.count(), 1);
    EXPECT_DOUBLE_EQ(speed.at(0).at(0).toDouble(), 0.25);
    EXPECT_EQ(active_speed_keys(bar), QList<int>{250});

    // A speed that matches no button, such as 1.5, or NaN clears every highlight instead of
    // keeping the last one.
    bar.set_active_speed(1.5);
    EXPECT_TRUE(active_speed_keys(bar).isEmpty());
    bar.set_active_speed(std::nan(""));
    EXPECT_TRUE(active_speed_keys(bar).isEmpty());
    bar.set_active_speed(2.0);
    EXPECT_EQ(active_speed_keys(bar), QList<int>{2000});
    // The three set_active_speed calls emit nothing, so the one signal still comes from the click.
    EXPECT_EQ(speed.count(), 1);  // only clicks emit
}

TEST(TransportBarTest, EachButtonEmitsItsOwnSignal)
{
    TransportBar bar;
    QSignalSpy play(&bar, &TransportBar::play_pause);
    QSignalSpy prev_key(&bar, &TransportBar::prev_keyframe);
    QSignalSpy next_key(&bar, &TransportBar::next_keyframe);
    QSignalSpy in(&bar, &TransportBar::mark_in);
    QSignalSpy out(&bar, &TransportBar::mark_out);
    QSignalSpy back(&bar, &TransportBar::frame_back);
    QSignalSpy forward(&bar, &TransportBar::frame_forward);
    QSignalSpy add(&bar, &TransportBar::add_segment);
    QSignalSpy speed(&bar, &TransportBar::speed_changed);
    // speed is left out of this list and checked on its own after the loop, because no transport
    // button may change the speed.
    const QList<QSignalSpy*> spies{&play, &prev_key, &next_key, &in, &out, &back, &forward, &add};

    const struct {
        QPushButton* button;
        QSignalSpy* spy;
        const char* tooltip;
    } cases[] = {
        {bar.play_button, &play, "Play / Pause (space)"},
        {bar.prev_key_button, &prev_key, "Previous keyframe ([)"},
        {bar.next_key_button, &next_key, "Next keyframe (])"},
        {bar.mark_in_button, &in, "Mark in (i)"},
        {bar.mark_out_button, &out, "Mark out (o)"},
        {bar.prev_frame_button, &back, "Previous frame (,)"},
        {bar.next_frame_button, &forward, "Next frame (.)"},
        {bar.add_button, &add, "Add current selection as a clip segment"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.button->toolTip().toStdString(), c.tooltip);
        QTest::mouseClick(c.button, Qt::LeftButton);
        // Every click must fire exactly its own spy and no other. Clearing it afterwards lets the
        // next case expect zero everywhere again.
        for (QSignalSpy* spy : spies)
            EXPECT_EQ(spy->count(), spy == c.spy ? 1 : 0) << c.tooltip;
        c.spy->clear();
    }
    EXPECT_EQ(speed.count(), 0);
    EXPECT_EQ(bar.add_button->text(), "+ Add Clip");
}

TEST(TransportBarTest, KeysOverTheBarDoNothing)
{
    TransportBar bar;
    QSignalSpy play(&bar, &TransportBar::play_pause);
    QSignalSpy back(&bar, &TransportBar::frame_back);
    QSignalSpy in(&bar, &TransportBar::mark_in);
    QSignalSpy prev_key(&bar, &TransportBar::prev_keyframe);
    // The shortcut keys named in the tooltips, sent to the bar itself, emit nothing. The bar only
    // reacts to clicks.
    for (const Qt::Key key : {Qt::Key_Comma, Qt::Key_Period, Qt::Key_BracketLeft,
                              Qt::Key_BracketRight, Qt::Key_I, Qt::Key_O, Qt::Key_Space})
        QTest::keyClick(&bar, key);
    EXPECT_EQ(play.count() + back.count() + in.count() + prev_key.count(), 0);
}

TEST(TransportBarTest, PlayStateSwapsTheIcon)
{
    TransportBar bar;
    // (16, 7) lies inside the pause icon's right bar and outside the play triangle.
    EXPECT_EQ(qAlpha(icon_image(bar.play_button).pixel(16, 7)), 0);
    bar.set_playing(true);
    EXPECT_TRUE(bar.playing);
    // An opaque white pixel at (16, 7) means the pause icon is now shown.
    EXPECT_EQ(icon_image(bar.play_button).pixel(16, 7), qRgb(255, 255, 255));
    bar.set_playing(false);
    EXPECT_FALSE(bar.playing);
    EXPECT_EQ(qAlpha(icon_image(bar.play_button).pixel(16, 7)), 0);
    EXPECT_EQ(active_speed_keys(bar), QList<int>{1000});  // play state leaves the speed alone

    // The poll repeats the state every 60 ms: an unchanged state keeps the icon it has.
    const qint64 shown = bar.play_button->icon().cacheKey();
    bar.set_playing(false);
    EXPECT_EQ(bar.play_button->icon().cacheKey(), shown);
}

TEST(TransportBarTest, IconsDrawInTheGivenColour)
{
    using namespace vexo::editor::icons;
    for (const char* svg :
         {kPrevFrame, kNextFrame, kPrevKeyframe, kNextKeyframe, kMarkIn, kMarkOut, kPlay, kPause}) {
        // render_icon takes the SVG, a pixel size and a colour.
        const QImage image = render_icon(svg, 24, "#a371f7").pixmap(24, 24).toImage();
        ASSERT_EQ(image.size(), QSize(24, 24));
        // Centre row: every icon draws something there, and only in the accent colour.
        int opaque = 0;
        for (int x = 0; x < 24; ++x) {
            const QRgb px = image.pixel(x, 12);
            // Only fully opaque pixels are compared, because antialiased edges blend the colour
            // with transparency.
            if (qAlpha(px) == 255) {
                ++opaque;
                EXPECT_EQ(QColor(px).name(), "#a371f7") << svg;
            }
        }
        EXPECT_GT(opaque, 0) << svg;
    }
}
