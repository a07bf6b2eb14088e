/*
 * Builds a dock that shows the editable properties of one selected clip or track of a Project.
 * Each selection rebuilds the whole panel. clear_panel removes the old widgets and resets the
 * remembered uids, then a rebuild lays out groups whose controls capture the item's uid, not its
 * index. Each edit goes through edit_clip or edit_track: they find the item by uid, using the last
 * known index as a hint, change a copy and put it back. follow_project runs on each project change
 * to refresh those hints and shows the placeholder once the item is gone.
 */
#include "editor/ui/inspector_dock.h"

#include "editor/project/project.h"
#include "editor/ui/slider_commit.h"
#include "paths/paths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>

#include <climits>
#include <cmath>
#include <utility>

namespace vexo::editor {

namespace {

// A field shown on a slider as an int, truncated toward zero. The nudge keeps values the
// inspector wrote itself (0.29 = 29 / 100.0, stored as 0.28999...) on their own step
// instead of one below it.
int slider_int(double value)
{
    // NaN has no integer value, so it shows as 0.
    if (std::isnan(value))
        return 0;
    // The nudge moves away from zero. 0.29 × 100 = 28.999999999999996, plus 1e-7 gives 29.0000001,
    // which truncates to 29; -0.29 gives -29 the same way.
    const double nudged = value + std::copysign(1e-7, value);
    // Converting an out-of-range double to int is undefined in C++, so the value is clamped first.
    if (nudged >= double(INT_MAX))
        return INT_MAX;
    if (nudged <= double(INT_MIN))
        return INT_MIN;
    return int(std::trunc(nudged));
}

int x100(double value)
{
    // A ratio shown in hundredths: opacity 0.5 gives 50.
    return slider_int(value * 100.0);
}

QString fixed2(double value)
{
    // Two fixed decimals: 3.14159 gives "3.14", 2 gives "2.00".
    return QString::number(value, 'f', 2);
}

QString file_name_text(const std::filesystem::path& path)
{
    return paths::to_qstring(path.filename());
}

QString lut_label_text(const std::filesystem::path& lut)
{
    // An empty path shows "(no LUT)"; otherwise only the file name shows.
    return lut.empty() ? QStringLiteral("(no LUT)") : file_name_text(lut);
}

// A sub-widget with a caption above one control, margins 0.
QWidget* captioned(QWidget* parent, const QString& caption, QWidget* control)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(caption, box));
    // Reparenting makes the box own the control, so clearing the panel removes both together.
    control->setParent(box);
    layout->addWidget(control);
    return box;
}

// Shows `text` whole in the label's tooltip, as text: a file name is never markup.
void set_name_tooltip(QLabel* label)
{
    // The <p> wrapper makes the tooltip rich text. Escaping makes a < or & in the name show
    // literally. The tooltip is built from the label's current text, so it must be set again after
    // each setText.
    label->setToolTip(QStringLiteral("<p>%1</p>").arg(label->text().toHtmlEscaped()));
}

// A file's name can be of any length: it neither widens the dock nor hides a caption, and
// its whole text is in the tooltip.
QLabel* name_label(const QString& text, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    // The Ignored horizontal policy keeps a long name from setting the layout's minimum width; the
    // label is cut instead.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    set_name_tooltip(label);
    return label;
}

// Never narrower than the panel's captions and controls need under the style in force,
// so that none is cut; the panel says when that changes.
class FittingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    // The minimum width is the content's minimum plus the frame on both sides plus a vertical
    // scroll bar. The content then still fits when that bar appears, since the horizontal bar is
    // always off.
    QSize minimumSizeHint() const override
    {
        QSize size = QScrollArea::minimumSizeHint();
        if (widget())
            size.setWidth(widget()->minimumSizeHint().width() + 2 * frameWidth() +
                          verticalScrollBar()->sizeHint().width());
        return size;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A layout request from the content, such as a rebuilt panel, makes the dock ask again for
        // minimumSizeHint.
        if (watched == widget() && event->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(watched, event);
    }
};

QGroupBox* add_group(QWidget* content, QVBoxLayout* content_layout, const QString& title)
{
    auto* group = new QGroupBox(title, content);
    // The group owns this layout; add_to reaches it through group->layout().
    new QVBoxLayout(group);
    content_layout->addWidget(group);
    return group;
}

void add_to(QGroupBox* group, QWidget* widget)
{
    group->layout()->addWidget(widget);
}

}  // namespace

InspectorDock::InspectorDock(QWidget* parent) : QDockWidget(parent)
{
    setWindowTitle(QStringLiteral("Inspector"));
    setObjectName(QStringLiteral("inspectorDock"));
    content = new QWidget(this);
    content_layout = new QVBoxLayout(content);
    content_layout->setContentsMargins(8, 8, 8, 8);
    content_layout->setSpacing(8);
    auto* scroll = new FittingScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // With horizontal scrolling off, the dock's width comes from FittingScrollArea's
    // minimumSizeHint.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    setWidget(scroll);
    show_placeholder();
}

void InspectorDock::set_project(Project* p)
{
    // Drops every connection from the old project to this dock, so follow_project no longer runs
    // for it.
    if (project)
        disconnect(project, nullptr, this, nullptr);
    project = p;
    if (p)
        connect(p, &Project::changed, this, &InspectorDock::follow_project);
}

void InspectorDock::follow_project()
{
    // The last known index goes in as a hint, and the result replaces it; a negative result means
    // the clip is no longer in the project.
    if (clip_uid != 0)
        clip_hint = project->clip_index_of(clip_uid, clip_hint);
    if (track_uid != 0)
        track_hint = project->track_index_of(track_uid, track_hint);
    // Once either remembered item is gone, the panel falls back to the placeholder, which also
    // resets both uids.
    if ((clip_uid != 0 && clip_hint < 0) || (track_uid != 0 && track_hint < 0))
        show_placeholder();
}

void InspectorDock::on_clip_selected(int clip_idx)
{
    if (!project || !project->clip_index_valid(clip_idx)) {
        show_placeholder();
        return;
    }
    const ProjectClip& clip = project->clips[size_t(clip_idx)];
    // Text clips get only the text group; every other kind gets the video panel.
    if (clip.kind == kind_code(ClipKind::Text))
        rebuild_for_text(clip_idx);
    else
        rebuild_for_video(clip_idx);
    // Set after the rebuild, because the rebuild's clear_panel resets clip_uid to 0.
    clip_uid = clip.uid;
    clip_hint = clip_idx;
}

void InspectorDock::on_track_selected(int track_idx)
{
    if (!project || !project->track_index_valid(track_idx)) {
        show_placeholder();
        return;
    }
    rebuild_for_track(track_idx);
    track_uid = project->tracks[size_t(track_idx)].uid;
    // Set after rebuild_for_track for the same reason: clear_panel zeroes track_uid.
    track_hint = track_idx;
}

void InspectorDock::show_placeholder()
{
    clear_panel();
    // Reached through clear_panel, so both uids are 0 while the placeholder shows, and
    // follow_project does nothing.
    auto* label = new QLabel(QStringLiteral("Select a clip to edit its properties."), content);
    label->setStyleSheet(QStringLiteral("color:#7d8590;"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    content_layout->addWidget(label);
    content_layout->addStretch(1);
}

void InspectorDock::clear_panel()
{
    clip_uid = 0;
    track_uid = 0;
    // deleteLater defers the deletion to the event loop, so a widget whose signal is still being
    // handled is not destroyed under it. Deleting the layout item frees a stretch item, but not a
    // widget.
    while (QLayoutItem* item = content_layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

// on_change runs on every value change, including each step of a drag. on_write is handed to
// commit_slider_changes, which decides when it runs. Every caller here passes an empty on_change.
QWidget* InspectorDock::make_slider_row(QWidget* parent, const QString& label, int min, int max,
                                        int value, std::function<void(int)> on_change,
                                        std::function<void(int)> on_write)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new QLabel(label, row);
    auto* slider = new QSlider(Qt::Horizontal, row);
    slider->setRange(min, max);
    // The value is set before any connection, so the starting value fires neither callback.
    // QSlider clamps it: a z_order of 15 shows as 10.
    slider->setValue(value);
    auto* number = new QLabel(QString::number(value), row);
    number->setMinimumWidth(40);
    layout->addWidget(caption, 0);
    layout->addWidget(slider, 1);
    layout->addWidget(number, 0);
    connect(slider, &QSlider::valueChanged, number,
            [number, on_change = std::move(on_change)](int v) {
                number->setText(QString::number(v));
                if (on_change)
                    on_change(v);
            });
    if (on_write)
        commit_slider_changes(slider, std::move(on_write));
    return row;
}

void InspectorDock::edit_clip(std::uint64_t uid, const std::function<void(ProjectClip&)>& setter,
                              const QString& text)
{
    // A control of a panel already replaced (a line edit losing focus as it goes) still
    // edits its own clip.
    const int i = project ? project->clip_index_of(uid, uid == clip_uid ? clip_hint : -1) : -1;
    if (i < 0)
        return;
    // The whole clip is replaced with the edited copy; `text` names the edit for replace_clip.
    ProjectClip copy = project->clips[size_t(i)];
    setter(copy);
    project->replace_clip(i, std::move(copy), text);
}

void InspectorDock::edit_track(std::uint64_t uid, const std::function<void(Track&)>& setter)
{
    const int t = project ? project->track_index_of(uid, uid == track_uid ? track_hint : -1) : -1;
    if (t < 0)
        return;
    Track copy = project->tracks[size_t(t)];
    setter(copy);
    // Tracks are assigned directly, so changed is emitted here so that follow_project and other
    // listeners run.
    project->tracks[size_t(t)] = copy;
    emit project->changed();
}

void InspectorDock::rebuild_for_video(int i)
{
    clear_panel();
    const ProjectClip& clip = project->clips[size_t(i)];
    const std::uint64_t uid = clip.uid;
    // One slider row whose every change the user makes is the clip edit `text`.
    auto clip_row = [this, uid](QGroupBox* group, const QString& label, int min, int max, int value,
                                std::function<void(ProjectClip&, int)> set, const QString& text) {
        add_to(group, make_slider_row(group, label, min, max, value, {},
                                      [this, uid, set = std::move(set), text](int v) {
                                          edit_clip(
                                              uid, [&](ProjectClip& c) { set(c, v); }, text);
                                      }));
    };

    // Source
    QGroupBox* source = add_group(content, content_layout, QStringLiteral("Source"));
    add_to(source, name_label(QStringLiteral("Source: %1").arg(file_name_text(clip.source))));
    add_to(source, new QLabel(QStringLiteral("Duration: %1 s   In: %2   Out: %3")
                                  .arg(fixed2(clip.t_out - clip.t_in), fixed2(clip.t_in),
                                       fixed2(clip.t_out))));
    auto* label_edit = new QLineEdit(QString::fromStdString(clip.label));
    add_to(source,
           captioned(source, QStringLiteral("File name (Export Single Clip):"), label_edit));
    // editingFinished also fires when focus leaves, and the edit is sent even if the text is
    // unchanged.
    connect(label_edit, &QLineEdit::editingFinished, label_edit, [this, uid, label_edit] {
        const std::string text = label_edit->text().toStdString();
        edit_clip(
            uid, [&](ProjectClip& c) { c.label = text; }, QStringLiteral("Rename Clip"));
    });
    // Shown for the single-clip export; the choice is not kept.
    auto* trim_mode = new QComboBox;
    trim_mode->addItem(QStringLiteral("Keyframe (stream copy)"), 1);
    trim_mode->addItem(QStringLiteral("Precise (re-encode)"), 0);
    // Index 0 here is Keyframe, the reverse of the settings dialog's order; the item data carries
    // the code.
    trim_mode->setCurrentIndex(0);
    add_to(source, captioned(source, QStringLiteral("Trim mode (for Export):"), trim_mode));

    // Transform
    const Transform& tf = clip.transform;
    QGroupBox* transform = add_group(content, content_layout, QStringLiteral("Transform"));
    // Positions are shown truncated to whole pixels and clamped to ±1920 and ±1080, and a drag
    // writes whole pixels.
    clip_row(
        transform, QStringLiteral("Pos X (px)"), -1920, 1920, slider_int(tf.pos_x),
        [](ProjectClip& c, int v) { c.transform.pos_x = v; }, QStringLiteral("Edit Position X"));
    clip_row(
        transform, QStringLiteral("Pos Y (px)"), -1080, 1080, slider_int(tf.pos_y),
        [](ProjectClip& c, int v) { c.transform.pos_y = v; }, QStringLiteral("Edit Position Y"));
    clip_row(
        transform, QStringLiteral("Scale X x100"), 1, 400, x100(tf.scale_x),
        [](ProjectClip& c, int v) { c.transform.scale_x = v / 100.0; },
        QStringLiteral("Edit Scale X"));
    clip_row(
        transform, QStringLiteral("Scale Y x100"), 1, 400, x100(tf.scale_y),
        [](ProjectClip& c, int v) { c.transform.scale_y = v / 100.0; },
        QStringLiteral("Edit Scale Y"));
    clip_row(
        transform, QStringLiteral("Rotation (deg)"), -180, 180, slider_int(tf.rotation_deg),
        [](ProjectClip& c, int v) { c.transform.rotation_deg = v; },
        QStringLiteral("Edit Rotation"));
    clip_row(
        transform, QStringLiteral("Opacity x100"), 0, 100, x100(tf.opacity),
        [](ProjectClip& c, int v) { c.transform.opacity = v / 100.0; },
        QStringLiteral("Edit Opacity"));
    clip_row(
        transform, QStringLiteral("Z-order"), -10, 10, tf.z_order,
        [](ProjectClip& c, int v) { c.transform.z_order = v; }, QStringLiteral("Edit Z"));

    // Effects
    const Effects& fx = clip.effects;
    QGroupBox* effects = add_group(content, content_layout, QStringLiteral("Effects"));
    clip_row(
        effects, QStringLiteral("Brightness x100"), -100, 100, x100(fx.brightness),
        [](ProjectClip& c, int v) { c.effects.brightness = v / 100.0; },
        QStringLiteral("Edit Brightness"));
    clip_row(
        effects, QStringLiteral("Contrast x100"), 0, 200, x100(fx.contrast),
        [](ProjectClip& c, int v) { c.effects.contrast = v / 100.0; },
        QStringLiteral("Edit Contrast"));
    clip_row(
        effects, QStringLiteral("Saturation x100"), 0, 300, x100(fx.saturation),
        [](ProjectClip& c, int v) { c.effects.saturation = v / 100.0; },
        QStringLiteral("Edit Saturation"));
    clip_row(
        effects, QStringLiteral("Scale H (px)"), 0, 2160, fx.scale_h,
        [](ProjectClip& c, int v) { c.effects.scale_h = v; }, QStringLiteral("Edit Scale H"));
    auto* ken_burns = new QCheckBox(QStringLiteral("Ken Burns zoom"), effects);
    ken_burns->setChecked(fx.ken_burns);
    add_to(effects, ken_burns);
    connect(ken_burns, &QCheckBox::toggled, ken_burns, [this, uid](bool on) {
        edit_clip(
            uid, [on](ProjectClip& c) { c.effects.ken_burns = on; },
            QStringLiteral("Toggle Ken Burns"));
    });
    auto* lut_row = new QWidget(effects);
    auto* lut_layout = new QHBoxLayout(lut_row);
    lut_layout->setContentsMargins(0, 0, 0, 0);
    auto* lut_label = name_label(lut_label_text(fx.lut_path), lut_row);
    auto* lut_pick = new QPushButton(QStringLiteral("LUT..."), lut_row);
    auto* lut_clear = new QPushButton(QStringLiteral("Clear"), lut_row);
    lut_layout->addWidget(lut_label, 1);
    lut_layout->addWidget(lut_pick);
    lut_layout->addWidget(lut_clear);
    add_to(effects, lut_row);
    connect(lut_pick, &QPushButton::clicked, lut_label, [this, uid, lut_label] {
        // The label is the context object, so this connection ends when the panel is cleared. An
        // empty result means the chooser was cancelled.
        const QString chosen = dialogs->open_file(this, QStringLiteral("Pick LUT"), QString(),
                                                  QStringLiteral("Cube LUT (*.cube);;All (*.*)"));
        if (chosen.isEmpty())
            return;
        const std::filesystem::path lut = paths::path_from_qstring(chosen);
        edit_clip(
            uid, [&](ProjectClip& c) { c.effects.lut_path = lut; }, QStringLiteral("Set LUT"));
        // The label is updated after the edit, and its tooltip is rebuilt because set_name_tooltip
        // reads the current text.
        lut_label->setText(lut_label_text(lut));
        set_name_tooltip(lut_label);
    });
    connect(lut_clear, &QPushButton::clicked, lut_label, [this, uid, lut_label] {
        edit_clip(
            uid, [](ProjectClip& c) { c.effects.lut_path.clear(); }, QStringLiteral("Clear LUT"));
        lut_label->setText(lut_label_text({}));
        set_name_tooltip(lut_label);
    });

    // Audio
    QGroupBox* audio = add_group(content, content_layout, QStringLiteral("Audio"));
    auto* mute = new QCheckBox(QStringLiteral("Mute"), audio);
    mute->setChecked(clip.mute_audio);
    add_to(audio, mute);
    connect(mute, &QCheckBox::toggled, mute, [this, uid](bool on) {
        edit_clip(
            uid, [on](ProjectClip& c) { c.mute_audio = on; }, QStringLiteral("Toggle Mute"));
    });
    clip_row(
        audio, QStringLiteral("Volume %"), 0, 200, clip.volume_pct,
        [](ProjectClip& c, int v) { c.volume_pct = v; }, QStringLiteral("Edit Volume"));
    // The detach button appears only for clips with a nonzero link group. It looks the clip up
    // fresh, without a hint.
    if (clip.link_group != 0) {
        auto* detach = new QPushButton(QStringLiteral("Detach audio"), audio);
        add_to(audio, detach);
        connect(detach, &QPushButton::clicked, detach, [this, uid] {
            if (const int now = project ? project->clip_index_of(uid) : -1; now >= 0)
                project->detach_audio(now, QStringLiteral("Detach Audio"));
        });
    }

    // Transition (in)
    QGroupBox* transition = add_group(content, content_layout, QStringLiteral("Transition (in)"));
    auto* kind = new QComboBox(transition);
    // The stored code is each item's data, not its caption: "Dissolve" stores FadeBlack and "Wipe"
    // stores WipeLeft.
    kind->addItem(QStringLiteral("None"), kind_code(TransitionKind::None));
    kind->addItem(QStringLiteral("Fade"), kind_code(TransitionKind::Fade));
    kind->addItem(QStringLiteral("Dissolve"), kind_code(TransitionKind::FadeBlack));
    kind->addItem(QStringLiteral("Wipe"), kind_code(TransitionKind::WipeLeft));
    // A code without an item (from a file) shows no current item.
    kind->setCurrentIndex(kind->findData(clip.transition_in));
    add_to(transition, kind);
    connect(kind, QOverload<int>::of(&QComboBox::currentIndexChanged), kind, [this, uid, kind] {
        // No item is current, e.g. after an unknown code was loaded, so there is nothing to store.
        if (kind->currentIndex() < 0)
            return;
        const int code = kind->currentData().toInt();
        edit_clip(
            uid, [code](ProjectClip& c) { c.transition_in = code; },
            QStringLiteral("Set Transition"));
    });
    clip_row(
        transition, QStringLiteral("Duration x100s"), 0, 200, x100(clip.transition_dur),
        [](ProjectClip& c, int v) { c.transition_dur = v / 100.0; },
        QStringLiteral("Edit Trans Dur"));

    content_layout->addStretch(1);
}

void InspectorDock::rebuild_for_text(int i)
{
    clear_panel();
    // A text clip's panel edits only the overlay fields: text, size, border and colour.
    const TextOverlay& overlay = project->clips[size_t(i)].text_overlay;
    const std::uint64_t uid = project->clips[size_t(i)].uid;
    QGroupBox* group = add_group(content, content_layout, QStringLiteral("Text"));

    auto* text = new QLineEdit(QString::fromStdString(overlay.text), group);
    add_to(group, text);
    connect(text, &QLineEdit::editingFinished, text, [this, uid, text] {
        const std::string value = text->text().toStdString();
        edit_clip(
            uid, [&](ProjectClip& c) { c.text_overlay.text = value; }, QStringLiteral("Edit Text"));
    });
    // Font size 8–200; a stored size outside that range shows clamped.
    add_to(group, make_slider_row(group, QStringLiteral("Font size"), 8, 200, overlay.font_size, {},
                                  [this, uid](int v) {
                                      edit_clip(
                                          uid,
                                          [v](ProjectClip& c) { c.text_overlay.font_size = v; },
                                          QStringLiteral("Edit Font Size"));
                                  }));
    add_to(group, make_slider_row(group, QStringLiteral("Border w"), 0, 20, overlay.border_w, {},
                                  [this, uid](int v) {
                                      edit_clip(
                                          uid, [v](ProjectClip& c) { c.text_overlay.border_w = v; },
                                          QStringLiteral("Edit Border"));
                                  }));

    auto* color_row = new QWidget(group);
    auto* color_layout = new QHBoxLayout(color_row);
    color_layout->setContentsMargins(0, 0, 0, 0);
    auto* color_label = new QLabel(QString::fromStdString(overlay.color_hex), color_row);
    auto* pick = new QPushButton(QStringLiteral("Color..."), color_row);
    color_layout->addWidget(color_label, 1);
    color_layout->addWidget(pick);
    add_to(group, color_row);
    connect(pick, &QPushButton::clicked, color_label, [this, uid, color_label] {
        // The start colour is parsed from the label's text; an invalid result means the chooser
        // was cancelled.
        const QColor chosen =
            dialogs->get_color(QColor(color_label->text()), this, QStringLiteral("Text color"));
        if (!chosen.isValid())
            return;
        const QString name = chosen.name();  // #rrggbb, lower case
        edit_clip(
            uid, [&](ProjectClip& c) { c.text_overlay.color_hex = name.toStdString(); },
            QStringLiteral("Set Text Color"));
        color_label->setText(name);
    });

    content_layout->addStretch(1);
}

void InspectorDock::rebuild_for_track(int t)
{
    clear_panel();
    const Track& track = project->tracks[size_t(t)];
    const std::uint64_t uid = track.uid;
    QGroupBox* group = add_group(content, content_layout, QStringLiteral("Track"));

    auto* name = new QLineEdit(QString::fromStdString(track.name), group);
    add_to(group, name);
    connect(name, &QLineEdit::editingFinished, name, [this, uid, name] {
        const std::string value = name->text().toStdString();
        edit_track(uid, [&](Track& tr) { tr.name = value; });
    });
    // A pointer-to-member table, so one loop builds a checkbox for each bool flag of Track.
    const std::pair<QString, bool Track::*> flags[] = {{QStringLiteral("Mute"), &Track::muted},
                                                       {QStringLiteral("Solo"), &Track::solo},
                                                       {QStringLiteral("Lock"), &Track::locked}};
    for (const auto& [label, field] : flags) {
        auto* box = new QCheckBox(label, group);
        box->setChecked(track.*field);
        add_to(group, box);
        // Copied with an init-capture because C++17 lambdas cannot capture a structured binding
        // directly.
        connect(box, &QCheckBox::toggled, box, [this, uid, field = field](bool on) {
            edit_track(uid, [&](Track& tr) { tr.*field = on; });
        });
    }
    // Row height 24–80 pixels.
    add_to(group, make_slider_row(group, QStringLiteral("Row height"), 24, 80, track.height_px, {},
                                  [this, uid](int v) {
                                      edit_track(uid, [v](Track& tr) { tr.height_px = v; });
                                  }));

    content_layout->addStretch(1);
}

void InspectorDock::set_dialog_host(DialogHost& host)
{
    // Only the address is kept; the host must outlive this dock.
    dialogs = &host;
}

}  // namespace vexo::editor
