// Small look-ups and gestures shared by the dock tests.
#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QSlider>
#include <QString>
#include <QWidget>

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

}  // namespace vexo::test
