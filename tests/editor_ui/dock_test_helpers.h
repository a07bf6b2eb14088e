// Small look-ups and gestures shared by the dock tests.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QSlider>
#include <QString>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

namespace vexo::test {

// Runs the deletions that clear_panel and rebuild schedule.
inline void flush_deletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The first child of `root` of type T for which `match` holds, or null.
template <typename T, typename Match>
T* find_child(QWidget* root, Match match)
{
    for (T* child : root->findChildren<T*>())
        if (match(child))
            return child;
    return nullptr;
}

template <typename T>
T* find_labelled(QWidget* root, const QString& text)
{
    return find_child<T>(root, [&](T* w) { return w->text() == text; });
}

// A slider row: the slider beside the label `text`, and the number label after it.
struct SliderRow {
    QSlider* slider = nullptr;
    QLabel* number = nullptr;
};

inline SliderRow find_slider_row(QWidget* root, const QString& text)
{
    QLabel* caption = find_labelled<QLabel>(root, text);
    if (!caption || !caption->parentWidget())
        return {};
    QWidget* row = caption->parentWidget();
    SliderRow found;
    found.slider = row->findChild<QSlider*>();
    for (QLabel* label : row->findChildren<QLabel*>())
        if (label != caption)
            found.number = label;
    return found;
}

// The user takes the handle, drags it to `value` and lets go.
inline void drag_and_release(QSlider* slider, int value)
{
    slider->setSliderDown(true);
    slider->setValue(value);
    slider->setSliderDown(false);
}

// Where the style draws `part` of a laid-out slider, in the slider's coordinates.
inline QRect slider_part(QSlider* slider, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = option.sliderValue = slider->value();
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, part, slider);
}

// Makes `window` the active window: only there can a widget hold the keyboard focus.
inline bool activate(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Gives `widget` the keyboard focus or takes it away; says whether that worked.
inline bool set_focus(QWidget* widget, bool on)
{
    if (on)
        widget->setFocus();
    else
        widget->clearFocus();
    return widget->hasFocus() == on;
}

// What a user does to a slider, other than dragging its handle.
enum class Gesture { GrooveClick, PageUp, Wheel };

struct GestureCase {
    const char* name;
    Gesture gesture;
    bool focused;  // the slider has the keyboard focus before
    bool edits;    // the gesture moves the slider
};

inline constexpr GestureCase slider_gestures[] = {
    {"click on the groove", Gesture::GrooveClick, false, true},
    {"Page Up", Gesture::PageUp, true, true},
    {"wheel with focus", Gesture::Wheel, true, true},
    {"wheel without focus", Gesture::Wheel, false, false},
};

// The gesture on a laid-out slider whose handle is away from its maximum end. The wheel
// turns one notch down and comes as from the window system: only such an event goes on to
// the parent of a widget that ignores it (one sent by code stops there).
inline void perform(QSlider* slider, Gesture gesture)
{
    switch (gesture) {
        case Gesture::GrooveClick: {
            const QRect groove = slider_part(slider, QStyle::SC_SliderGroove);
            const QPoint max_end = slider->orientation() == Qt::Horizontal
                                       ? QPoint(groove.right() - 2, groove.center().y())
                                       : QPoint(groove.center().x(), groove.top() + 2);
            QTest::mouseClick(slider, Qt::LeftButton, {}, max_end);
            break;
        }
        case Gesture::PageUp:
            QTest::keyClick(slider, Qt::Key_PageUp);
            break;
        case Gesture::Wheel: {
            const QPointF at = QRectF(slider->rect()).center();
            QWheelEvent wheel(at, slider->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QSpontaneKeyEvent::setSpontaneous(&wheel);
            QApplication::instance()->notify(slider, &wheel);
            break;
        }
    }
}

}  // namespace vexo::test
