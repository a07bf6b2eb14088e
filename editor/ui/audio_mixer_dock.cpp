#include "editor/ui/audio_mixer_dock.h"

#include "editor/project/project.h"
#include "editor/ui/slider_commit.h"

#include <QApplication>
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

// The property of a strip that names its track.
constexpr char track_uid_property[] = "trackUid";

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
    // Every edit rebuilds the strips: the control the keyboard is on hands the focus to its
    // successor on the same track, so that a second key press still acts.
    std::uint64_t focus_uid = 0;
    int focus_at = -1;
    if (QWidget* focused = QApplication::focusWidget(); focused && content->isAncestorOf(focused)) {
        QWidget* strip = focused->parentWidget();
        focus_uid = strip->property(track_uid_property).toULongLong();
        focus_at = strip->layout()->indexOf(focused);
    }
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
        strip->setProperty(track_uid_property, qulonglong(uid));
        auto write = [this, uid, i](auto Track::*field, auto value) {
            const int now = project ? project->track_index_of(uid, i) : -1;
            if (now < 0)
                return;
            Track& t = project->tracks[size_t(now)];
            if (t.*field == value)
                return;
            t.*field = value;
            emit project->changed();
        };
        commit_slider_changes(slider, [write](int v) { write(&Track::volume_pct, v); });
        connect(mute, &QCheckBox::toggled, this,
                [write](bool checked) { write(&Track::muted, checked); });
        strips_layout->addWidget(strip);
        if (uid == focus_uid && focus_at >= 0)
            layout->itemAt(focus_at)->widget()->setFocus();
    }
    strips_layout->addStretch(1);
}

}  // namespace vexo::editor
