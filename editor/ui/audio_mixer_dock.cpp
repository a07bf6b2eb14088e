#include "editor/ui/audio_mixer_dock.h"

#include "editor/project/project.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

namespace vexo::editor {

namespace {

QString percent_text(int value)
{
    return QString::number(value) + u'%';
}

}  // namespace

AudioMixerDock::AudioMixerDock(QWidget* parent) : QDockWidget(parent)
{
    setWindowTitle(QStringLiteral("Audio Mixer"));
    setObjectName(QStringLiteral("audioMixerDock"));
    content = new QWidget(this);
    strips_layout = new QHBoxLayout(content);
    strips_layout->setContentsMargins(8, 8, 8, 8);
    setWidget(content);
    hide();
}

void AudioMixerDock::set_project(Project* p)
{
    project = p;
    if (!p)
        return;
    connect(p, &Project::changed, this, &AudioMixerDock::rebuild);
    rebuild();
}

void AudioMixerDock::rebuild()
{
    // The strip that sent an edit is still inside its handler: delete later, not now.
    while (QLayoutItem* item = strips_layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    if (!project)
        return;

    for (int i = 0; i < int(project->tracks.size()); ++i) {
        const Track& track = project->tracks[size_t(i)];
        if (track.kind != kind_code(TrackKind::Audio))
            continue;
        auto* strip = new QWidget(content);
        auto* layout = new QVBoxLayout(strip);
        auto* name = new QLabel(QString::fromStdString(track.name), strip);
        auto* slider = new QSlider(Qt::Vertical, strip);
        slider->setRange(0, 200);
        slider->setValue(track.volume_pct);
        slider->setToolTip(QStringLiteral("Track gain (0\u2013200%)"));
        auto* percent = new QLabel(percent_text(track.volume_pct), strip);
        auto* mute = new QCheckBox(QStringLiteral("M"), strip);
        mute->setChecked(track.muted);
        layout->addWidget(name);
        layout->addWidget(slider, 1);
        layout->addWidget(percent);
        layout->addWidget(mute);

        connect(slider, &QSlider::valueChanged, percent,
                [percent](int v) { percent->setText(percent_text(v)); });
        // Bound to the track itself: a strip still on screen while the tracks change edits
        // the track it shows, or nothing.
        const std::uint64_t uid = track.uid;
        connect(slider, &QSlider::sliderReleased, this, [this, uid, i, slider] {
            const int now = project ? project->track_index_of(uid, i) : -1;
            if (now < 0)
                return;
            Track& t = project->tracks[size_t(now)];
            if (t.volume_pct == slider->value())
                return;
            t.volume_pct = slider->value();
            emit project->changed();
        });
        connect(mute, &QCheckBox::toggled, this, [this, uid, i](bool checked) {
            const int now = project ? project->track_index_of(uid, i) : -1;
            if (now < 0)
                return;
            Track& t = project->tracks[size_t(now)];
            if (t.muted == checked)
                return;
            t.muted = checked;
            emit project->changed();
        });
        strips_layout->addWidget(strip);
    }
    strips_layout->addStretch(1);
}

}  // namespace vexo::editor
