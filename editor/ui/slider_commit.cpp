#include "editor/ui/slider_commit.h"

#include <QEvent>
#include <QSlider>

#include <utility>

namespace vexo::editor {

namespace {

// Lets the wheel through to the slider only when it has focus; an ignored event goes on to
// the parent.
class WheelNeedsFocus : public QObject {
public:
    explicit WheelNeedsFocus(QSlider* slider) : QObject(slider), slider(slider) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == slider && event->type() == QEvent::Wheel && !slider->hasFocus()) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QSlider* slider;
};

}  // namespace

void commit_slider_changes(QSlider* slider, std::function<void(int)> write)
{
    slider->setFocusPolicy(Qt::StrongFocus);  // a click gives focus, the wheel does not
    slider->installEventFilter(new WheelNeedsFocus(slider));
    QObject::connect(slider, &QSlider::valueChanged, slider, [slider, write](int v) {
        if (!slider->isSliderDown())
            write(v);
    });
    QObject::connect(slider, &QSlider::sliderReleased, slider,
                     [slider, write = std::move(write)] { write(slider->value()); });
}

}  // namespace vexo::editor
