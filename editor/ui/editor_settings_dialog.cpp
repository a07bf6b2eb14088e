/*
 * Builds the editor settings dialog: a scroll area of six form groups above an OK/Cancel box. The
 * constructor builds the widgets, then load_from copies the shared store into them. OK runs
 * apply_to on the store, saves it, emits settingsChanged and closes. Cancel closes and leaves the
 * store untouched. Each settings field maps to one widget in both load_from and apply_to, so a new
 * field needs a widget in build_ui and a line in each of those two methods.
 */
#include "editor/ui/editor_settings_dialog.h"

#include "editor/ui/editor_settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vexo::editor {

namespace {

// One row of the theme combo. `key` is the string stored in theme_variant, and `text` is what the
// user sees.
struct Theme {
    const char* text;  // nullptr: a separator row
    const char* key;
};

// Each entry becomes exactly one combo row, separators included, so a combo index equals the
// position here. The first entry's empty key matches an empty theme_variant.
constexpr Theme kThemes[] = {
    {"Follow OBS theme", ""},
    {"Default (Purple)", "Default"},
    {"Crimson", "Crimson"},
    {"Cyan", "Cyan"},
    {"Emerald", "Emerald"},
    {"Amber", "Amber"},
    {nullptr, nullptr},
    {"Purple Muted", "Purple_Muted"},
    {"Crimson Muted", "Crimson_Muted"},
    {"Cyan Muted", "Cyan_Muted"},
    {"Emerald Muted", "Emerald_Muted"},
    {"Amber Muted", "Amber_Muted"},
    {nullptr, nullptr},
    {"Mono", "Mono"},
    {"Rainbow", "Rainbow"},
};

// Callers here use only the `form` out-parameter. It is reassigned on every call, so rows added
// afterwards go into the newest group.
QGroupBox* add_group(QVBoxLayout* content, const QString& title, QFormLayout*& form)
{
    auto* group = new QGroupBox(title);
    form = new QFormLayout(group);
    content->addWidget(group);
    return group;
}

// The stretched widget takes all spare width. Zero margins keep the row aligned with the form's
// other fields.
QWidget* row_of(QWidget* stretched, QWidget* fixed)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stretched, 1);
    layout->addWidget(fixed, 0);
    return row;
}

}  // namespace

EditorSettingsDialog::EditorSettingsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Editor Settings"));
    resize(640, 720);
    // build_ui must run before load_from, which dereferences every widget pointer it creates.
    build_ui();
    load_from(EditorSettings::instance());
}

void EditorSettingsDialog::build_ui()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    // Lets the content follow the viewport's width, so the groups are never wider than the dialog.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    // Set by each add_group call below.
    QFormLayout* form = nullptr;

    add_group(layout, QStringLiteral("Save / output"), form);
    output_dir_edit = new QLineEdit;
    output_dir_edit->setPlaceholderText(QStringLiteral("(empty = sibling folder of source clip)"));
    browse_button = new QPushButton(QStringLiteral("Browse"));
    connect(browse_button, &QPushButton::clicked, this,
            &EditorSettingsDialog::on_browse_output_dir);
    form->addRow(QStringLiteral("Default output dir"), row_of(output_dir_edit, browse_button));
    filename_template_edit = new QLineEdit;
    filename_template_edit->setPlaceholderText(QStringLiteral("%NAME %m.%d %H-%M-%S"));
    form->addRow(QStringLiteral("Default filename template"), filename_template_edit);
    open_folder_box = new QCheckBox(QStringLiteral("Open folder after save"));
    form->addRow(QString(), open_folder_box);
    upload_box = new QCheckBox(QStringLiteral("Upload to Discord/clips host after save"));
    form->addRow(QString(), upload_box);

    add_group(layout, QStringLiteral("Trim defaults"), form);
    trim_mode_combo = new QComboBox;
    // apply_to stores currentIndex, not this item data, so the item order must match the stored
    // codes: index 0 is 0 (precise), index 1 is 1 (key-frame).
    trim_mode_combo->addItem(QStringLiteral("Precise (re-encode, frame-accurate)"), 0);
    trim_mode_combo->addItem(QStringLiteral("Keyframe (stream-copy at IDR)"), 1);
    form->addRow(QStringLiteral("Default trim mode"), trim_mode_combo);
    snap_box = new QCheckBox(QStringLiteral("Snap handles to keyframes"));
    form->addRow(QString(), snap_box);
    faststart_box = new QCheckBox(QStringLiteral("Faststart re-mux MP4 (Discord inline embed)"));
    form->addRow(QString(), faststart_box);
    codec_preset_edit = new QLineEdit;
    codec_preset_edit->setPlaceholderText(
        QStringLiteral("(empty = ffmpeg default — e.g. \"-crf 18 -preset slow\")"));
    form->addRow(QStringLiteral("Default codec preset"), codec_preset_edit);

    add_group(layout, QStringLiteral("Playback"), form);
    volume_slider = new QSlider(Qt::Horizontal);
    // QSlider clamps to its range, so a stored 150 shows as 100 and is written back as 100 on OK.
    volume_slider->setRange(0, 100);
    auto* volume_label = new QLabel(QStringLiteral("100%"));
    volume_label->setMinimumWidth(40);
    connect(volume_slider, &QSlider::valueChanged, volume_label,
            [volume_label](int v) { volume_label->setText(QString::number(v) + "%"); });
    form->addRow(QStringLiteral("Default volume"), row_of(volume_slider, volume_label));
    muted_box = new QCheckBox(QStringLiteral("Start muted"));
    form->addRow(QString(), muted_box);
    speed_spin = new QDoubleSpinBox;
    // A stored speed outside 0.1–4.0 is clamped by the spin box, e.g. 8.0 shows and saves as 4.0;
    // values keep two decimals.
    speed_spin->setRange(0.1, 4.0);
    speed_spin->setSingleStep(0.1);
    speed_spin->setDecimals(2);
    form->addRow(QStringLiteral("Default playback speed"), speed_spin);

    add_group(layout, QStringLiteral("Appearance"), form);
    theme_combo = new QComboBox;
    // A null text marks a separator row. Its index still counts, which keeps combo rows and
    // kThemes positions equal.
    for (const Theme& theme : kThemes) {
        if (theme.text)
            theme_combo->addItem(QString::fromUtf8(theme.text), QString::fromUtf8(theme.key));
        else
            theme_combo->insertSeparator(theme_combo->count());
    }
    form->addRow(QStringLiteral("Theme variant"), theme_combo);
    waveform_box = new QCheckBox(QStringLiteral("Show audio waveform overlay"));
    form->addRow(QString(), waveform_box);
    pending_strip_box = new QCheckBox(QStringLiteral("Show pending-clips strip"));
    form->addRow(QString(), pending_strip_box);

    add_group(layout, QStringLiteral("Project / NLE"), form);
    autosave_box = new QCheckBox(QStringLiteral("Auto-save project"));
    form->addRow(QString(), autosave_box);
    autosave_interval_spin = new QSpinBox;
    // A stored interval outside 5–3600 seconds is clamped on load and saved clamped.
    autosave_interval_spin->setRange(5, 3600);
    autosave_interval_spin->setSuffix(QStringLiteral(" s"));
    form->addRow(QStringLiteral("Auto-save interval"), autosave_interval_spin);
    recent_list = new QListWidget;
    recent_list->setMaximumHeight(120);
    form->addRow(QStringLiteral("Recent projects"), recent_list);
    clear_recent_button = new QPushButton(QStringLiteral("Clear recent"));
    connect(clear_recent_button, &QPushButton::clicked, this,
            &EditorSettingsDialog::on_clear_recent);
    form->addRow(QString(), clear_recent_button);
    recent_cap_spin = new QSpinBox;
    // The cap's range is 1–50. The recent list shown below is not trimmed to it here.
    recent_cap_spin->setRange(1, 50);
    form->addRow(QStringLiteral("Recent projects cap"), recent_cap_spin);

    add_group(layout, QStringLiteral("Misc"), form);
    updates_box = new QCheckBox(QStringLiteral("Check for updates on start"));
    form->addRow(QString(), updates_box);

    // The stretch keeps the groups packed at the top when the dialog is taller than its content.
    layout->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->setContentsMargins(16, 8, 16, 16);
    outer->addWidget(buttons);
    // The order matters: the store is updated and written before settingsChanged, so listeners
    // read the new values.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        apply_to(EditorSettings::instance());
        EditorSettings::instance().save();
        emit settingsChanged();
        accept();
    });
    // Cancel only closes: any edits, including a cleared recent list, never reach the store.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void EditorSettingsDialog::load_from(const EditorSettings& s)
{
    output_dir_edit->setText(s.default_output_dir);
    filename_template_edit->setText(s.default_filename_template);
    codec_preset_edit->setText(s.default_codec_preset);
    open_folder_box->setChecked(s.open_folder_after_save);
    upload_box->setChecked(s.upload_after_save);
    snap_box->setChecked(s.snap_to_keyframes);
    faststart_box->setChecked(s.faststart_remux);
    muted_box->setChecked(s.audio_muted);
    waveform_box->setChecked(s.show_waveform);
    pending_strip_box->setChecked(s.show_pending_strip);
    autosave_box->setChecked(s.autosave_project);
    updates_box->setChecked(s.check_updates_on_start);
    trim_mode_combo->setCurrentIndex(
        s.trim_mode_default < trim_mode_combo->count() ? s.trim_mode_default : -1);
    volume_slider->setValue(s.volume_pct);
    speed_spin->setValue(s.default_speed);
    autosave_interval_spin->setValue(s.autosave_interval_s);
    recent_cap_spin->setValue(s.recent_projects_cap);
    const int theme_row = theme_combo->findData(s.theme_variant, Qt::UserRole,
                                                Qt::MatchExactly | Qt::MatchCaseSensitive);
    theme_combo->setCurrentIndex(theme_row >= 0 ? theme_row : 0);
    recent_list->clear();
    // The list widget holds a working copy; the store's list changes only in apply_to.
    recent_list->addItems(s.recent_projects);
}

void EditorSettingsDialog::apply_to(EditorSettings& s) const
{
    s.default_output_dir = output_dir_edit->text();
    s.default_filename_template = filename_template_edit->text();
    s.default_codec_preset = codec_preset_edit->text();
    s.open_folder_after_save = open_folder_box->isChecked();
    s.upload_after_save = upload_box->isChecked();
    s.snap_to_keyframes = snap_box->isChecked();
    s.faststart_remux = faststart_box->isChecked();
    s.audio_muted = muted_box->isChecked();
    s.show_waveform = waveform_box->isChecked();
    s.show_pending_strip = pending_strip_box->isChecked();
    s.autosave_project = autosave_box->isChecked();
    s.check_updates_on_start = updates_box->isChecked();
    // The index is the stored code; see the trim mode items in build_ui.
    s.trim_mode_default = trim_mode_combo->currentIndex();
    s.volume_pct = volume_slider->value();
    s.default_speed = speed_spin->value();
    s.theme_variant = theme_combo->currentData(Qt::UserRole).toString();
    s.autosave_interval_s = autosave_interval_spin->value();
    s.recent_projects_cap = recent_cap_spin->value();
    // Rebuilt from the widget, so "Clear recent" takes effect only when OK is pressed.
    s.recent_projects.clear();
    for (int i = 0; i < recent_list->count(); ++i)
        s.recent_projects.append(recent_list->item(i)->text());
}

void EditorSettingsDialog::on_browse_output_dir()
{
    // Goes through the dialog host, which is the real dialogs unless set_dialog_host gave another.
    // The current text is the start folder. An empty result means the user cancelled, and the
    // field keeps its text.
    const QString chosen = dialogs->existing_directory(
        this, QStringLiteral("Default output directory"), output_dir_edit->text());
    if (!chosen.isEmpty())
        output_dir_edit->setText(chosen);
}

void EditorSettingsDialog::on_clear_recent()
{
    // Clears only the widget; the store's list is emptied when apply_to runs on OK.
    recent_list->clear();
}

void EditorSettingsDialog::set_dialog_host(DialogHost& host)
{
    // Only the address is kept; the host must outlive this dialog.
    dialogs = &host;
}

}  // namespace vexo::editor
