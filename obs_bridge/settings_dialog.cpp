/*
 * Builds the plugin's settings dialog and copies values between its controls and the shared
 * PluginSettings data object. The constructor builds five tabbed pages, each a group box inside a
 * scroll area, and then fills every control from the settings. OK writes every control back into
 * the same obs_data object, emits settingsChanged and closes the dialog; Cancel closes it without
 * writing. Radio groups store their button ids as the integer modes. File choosers, message boxes
 * and the clock all go through the DialogHost pointer, which defaults to the real dialogs and can
 * be replaced by set_dialog_host.
 */
#include "obs_bridge/settings_dialog.h"

#include "obs_bridge/clip_filename.h"
#include "obs_bridge/plugin_settings.h"
#include "paths/paths.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <obs.h>

#include <algorithm>
#include <utility>

namespace vexo::obs_bridge {

namespace {

// Its selectors match only the pane and the tabs, so the pages' controls keep their normal look
// even though build_ui sets the sheet on the whole QTabWidget.
constexpr const char* kTabStyle =
    "QTabWidget::pane { border: 1px solid #2c2240; border-radius: 4px; background: #11151c; "
    "top: -1px; }"
    "QTabBar::tab { background: #1c1430; color: #b487fb; border: 1px solid #2c2240; "
    "border-bottom: none; border-top-left-radius: 4px; border-top-right-radius: 4px; "
    "padding: 6px 16px; margin-right: 2px; }"
    "QTabBar::tab:hover { background: #2c2240; color: #d4b8ff; }"
    "QTabBar::tab:selected { background: #4a2585; color: #ffffff; border-color: #8957e5; }";
// The file filter that browse_sound passes to the host's open-file chooser.
constexpr const char* kAudioFilter = "Audio (*.wav *.mp3 *.ogg *.flac)";

// Widgets carry their field's name, so tests and tools can find them.
template <typename T, typename... Args>
T* named(const char* name, Args&&... args)
{
    // The widget is built with the forwarded arguments. A widget made without a parent is adopted
    // by the layout or form it is later added to.
    T* widget = new T(std::forward<Args>(args)...);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A line edit with a "Browse" button to its right.
QWidget* browse_row(QLineEdit* edit, QPushButton*& button)
{
    // The row has no parent; the caller's form adopts it when it adds the row.
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    // Zero margins keep the row aligned with the form's other fields.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit, 1);
    // The button is returned through the reference so the caller can connect it. Each call
    // overwrites that reference, so the caller must connect before the next browse_row call.
    button = new QPushButton(QStringLiteral("Browse"), row);
    layout->addWidget(button);
    return row;
}

// Radio buttons stacked vertically, with ids 0, 1, ... in order, in `group`.
QWidget* radio_column(QButtonGroup* group, std::initializer_list<QRadioButton*> buttons)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ids follow list order, so reordering the list changes which stored integer each radio means.
    // load_from_settings and save_to_settings use these ids directly as the stored modes.
    int id = 0;
    for (QRadioButton* button : buttons) {
        layout->addWidget(button);
        group->addButton(button, id++);
    }
    return column;
}

// Unchecking a checkable QGroupBox disables the controls inside it. The box starts checked so
// those controls start enabled.
QGroupBox* checkable_page(const QString& title, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    box->setCheckable(true);
    box->setChecked(true);
    return box;
}

// Checks the radio whose id matches a stored mode. An id with no button, such as 7 in a
// three-button group, leaves the group's check state unchanged.
void check_button(QButtonGroup* group, int64_t id)
{
    if (QAbstractButton* button = group->button(static_cast<int>(id)))
        button->setChecked(true);
}

// Converts UTF-8 text read from the settings into a QString.
QString utf8(const std::string& text)
{
    return QString::fromStdString(text);
}

// Stores the edit's text as UTF-8 under key in the settings object.
void set_string(obs_data_t* data, const char* key, const QLineEdit* edit)
{
    obs_data_set_string(data, key, edit->text().toUtf8().constData());
}

}  // namespace

SettingsDialog::SettingsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Vexo Clips Settings"));
    resize(740, 620);
    // build_ui must run first, because load_from_settings writes into the widgets it creates;
    // those members are null until then.
    build_ui();
    load_from_settings();
}

SettingsDialog::~SettingsDialog() = default;

// Replaces the default real dialogs. The dialog keeps only the address, so host must stay alive as
// long as the dialog does.
void SettingsDialog::set_dialog_host(editor::DialogHost& host)
{
    host_ = &host;
}

// A later setStyleSheet call on the label replaces this sheet entirely, which build_clip_page does
// for the base path warning.
QLabel* SettingsDialog::make_hint_label(QWidget* parent, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("QLabel { color: palette(mid); font-style: italic; }"));
    return label;
}

void SettingsDialog::build_ui()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);

    auto* tabs = named<QTabWidget>("settings_tabs", this);
    // The pages are built in list order. So the alias page, whose widgets load_from_settings
    // fills, exists before the constructor loads the settings.
    const std::pair<QGroupBox*, const char*> pages[] = {
        {build_clip_page(), "Clip Settings"}, {build_sound_page(), "Sound"},
        {build_popup_page(), "Popup"},        {build_alias_page(), "Aliases"},
        {build_other_page(), "Other"},
    };
    for (const auto& [page, title] : pages) {
        // Each page sits in its own scroll area, so a long page scrolls instead of forcing the
        // dialog taller.
        auto* scroll = new QScrollArea(this);
        // With a resizable widget the page stretches to the viewport's width instead of keeping
        // its size hint.
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(page);
        // The tab widget takes ownership of the scroll area, which owns the page after setWidget.
        tabs->addTab(scroll, QString::fromUtf8(title));
    }
    tabs->setStyleSheet(QString::fromLatin1(kTabStyle));
    // Semi-bold labels through the bar's own font, not the sheet: Qt 5 sizes a tab from the
    // bar's font and would cut a label drawn in a bolder one.
    QFont tab_font = tabs->tabBar()->font();
    tab_font.setWeight(QFont::DemiBold);
    tabs->tabBar()->setFont(tab_font);
    layout->addWidget(tabs, 1);

    auto* buttons = named<QDialogButtonBox>("button_box",
                                            QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // As the default button, OK is triggered by pressing Enter in the dialog.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    // Order matters here. The settings object holds the new values before any settingsChanged
    // listener reads it, and the dialog closes only afterwards.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        save_to_settings();
        emit settingsChanged();
        accept();
    });
    // Cancel closes the dialog without writing, so edits to the controls are dropped and the
    // settings object keeps its values.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons, 0);
}

QGroupBox* SettingsDialog::build_clip_page()
{
    auto* box = new QGroupBox(QStringLiteral("Clip Settings"), this);
    auto* form = new QFormLayout(box);
    form->setLabelAlignment(Qt::AlignRight);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);

    // Receives each row's Browse button from browse_row. The same variable is reused for the
    // hard-link row below.
    QPushButton* browse = nullptr;
    base_path_edit = named<QLineEdit>("base_path_edit");
    base_path_edit->setPlaceholderText(QStringLiteral("e.g. E:\\Clips"));
    form->addRow(QStringLiteral("Base path for clips"), browse_row(base_path_edit, browse));
    connect(browse, &QPushButton::clicked, this, &SettingsDialog::on_base_path_browse);
    base_path_hint =
        make_hint_label(box, QStringLiteral("Must be on the same disk as OBS Recording "
                                            "Path (Settings → Output → Recording). "
                                            "Otherwise clips cannot be moved."));
    base_path_hint->setObjectName(QStringLiteral("base_path_hint"));
    // Replaces the hint label's muted style with an amber warning colour.
    base_path_hint->setStyleSheet(QStringLiteral("QLabel { color: #f59e0b; font-style: italic; }"));
    form->addRow(QString(), base_path_hint);

    // Owned by the box. Ids 0 to 2 follow the radio order below and are stored as the naming mode.
    naming_group = new QButtonGroup(box);
    naming_app_radio =
        named<QRadioButton>("naming_app_radio", QStringLiteral("Active app at save time"));
    naming_most_recorded_radio = named<QRadioButton>(
        "naming_most_recorded_radio", QStringLiteral("Most-recorded app during clip"));
    naming_scene_radio =
        named<QRadioButton>("naming_scene_radio", QStringLiteral("Current scene name"));
    form->addRow(QStringLiteral("Clip name based on"),
                 radio_column(naming_group,
                              {naming_app_radio, naming_most_recorded_radio, naming_scene_radio}));
    form->addRow(
        QString(),
        make_hint_label(box, QStringLiteral("Set per-mode hotkeys in File → Settings → Hotkeys")));

    auto* format_row = new QWidget;
    auto* format_layout = new QHBoxLayout(format_row);
    format_layout->setContentsMargins(0, 0, 0, 0);
    template_edit = named<QLineEdit>("template_edit");
    // The placeholder shows the default template, which template_preview also uses when the field
    // is empty.
    template_edit->setPlaceholderText(QString::fromUtf8(kDefaultFilenameTemplate));
    test_format_btn = named<QPushButton>("test_format_btn", QStringLiteral("Test format"));
    format_layout->addWidget(template_edit, 1);
    format_layout->addWidget(test_format_btn);
    connect(test_format_btn, &QPushButton::clicked, this, &SettingsDialog::on_test_format);
    form->addRow(QStringLiteral("File name format"), format_row);

    faststart_check = named<QCheckBox>(
        "faststart_check", QStringLiteral("Faststart re-mux MP4 (Discord inline embed)"));
    faststart_check->setToolTip(
        QStringLiteral("Rewrites MP4 atoms so Discord plays clips inline without download."));
    form->addRow(QString(), faststart_check);
    save_to_folder_check = named<QCheckBox>(
        "save_to_folder_check", QStringLiteral("Sort clips into subfolders by app or scene"));
    save_to_folder_check->setToolTip(
        QStringLiteral("Puts each clip into a folder named after the resolved alias / scene."));
    form->addRow(QString(), save_to_folder_check);
    create_links_check =
        named<QCheckBox>("create_links_check", QStringLiteral("Create hard links for clips"));
    create_links_check->setToolTip(
        QStringLiteral("Mirror every saved clip into a flat folder via hard links — great for "
                       "cloud-sync tools that don't follow nested folders."));
    form->addRow(QString(), create_links_check);
    links_folder_edit = named<QLineEdit>("links_folder_edit");
    // browse now holds the hard-link row's button, so this connect is separate from the base path
    // one above.
    form->addRow(QStringLiteral("Hard-link folder"), browse_row(links_folder_edit, browse));
    connect(browse, &QPushButton::clicked, this, &SettingsDialog::on_links_browse);
    return box;
}

QGroupBox* SettingsDialog::build_sound_page()
{
    // Checked when built; its check state is neither loaded nor saved.
    QGroupBox* box = checkable_page(QStringLiteral("Sound Notifications"), this);
    auto* form = new QFormLayout(box);
    using Slot = void (SettingsDialog::*)();
    // Adds a check box row and a path row with a Browse button for one sound, and returns both
    // widgets through the reference parameters.
    const auto add_sound = [&](const char* check_name, const char* check_text,
                               const char* edit_name, const char* label, Slot browse_slot,
                               QCheckBox*& check, QLineEdit*& edit) {
        check = named<QCheckBox>(check_name, QString::fromUtf8(check_text));
        form->addRow(QString(), check);
        edit = named<QLineEdit>(edit_name);
        edit->setPlaceholderText(QStringLiteral("Path to .wav / .mp3"));
        QPushButton* browse = nullptr;
        form->addRow(QString::fromUtf8(label), browse_row(edit, browse));
        // The member-function pointer lets the success and failure rows share this lambda, each
        // with its own browse slot.
        connect(browse, &QPushButton::clicked, this, browse_slot);
    };
    add_sound("notify_success_check", "Play sound on save success", "notify_success_path_edit",
              "Success sound", &SettingsDialog::on_notify_success_path_browse, notify_success_check,
              notify_success_path_edit);
    add_sound("notify_failure_check", "Play sound on save failure", "notify_failure_path_edit",
              "Failure sound", &SettingsDialog::on_notify_failure_path_browse, notify_failure_check,
              notify_failure_path_edit);
    return box;
}

QGroupBox* SettingsDialog::build_popup_page()
{
    // Checked when built; its check state is neither loaded nor saved.
    QGroupBox* box = checkable_page(QStringLiteral("Popup Rename"), this);
    auto* form = new QFormLayout(box);
    popup_success_check =
        named<QCheckBox>("popup_success_check", QStringLiteral("Show popup on save success"));
    form->addRow(QString(), popup_success_check);
    popup_failure_check =
        named<QCheckBox>("popup_failure_check", QStringLiteral("Show popup on save failure"));
    form->addRow(QString(), popup_failure_check);

    // Owned by the box. Ids 0 to 3 follow the radio order below and are stored as the popup path
    // display mode.
    path_display_group = new QButtonGroup(box);
    path_full_radio = named<QRadioButton>("path_full_radio", QStringLiteral("Full path"));
    path_folder_file_radio =
        named<QRadioButton>("path_folder_file_radio", QStringLiteral("Folder + file name"));
    path_folder_radio = named<QRadioButton>("path_folder_radio", QStringLiteral("Folder only"));
    path_file_radio = named<QRadioButton>("path_file_radio", QStringLiteral("File name only"));
    form->addRow(QStringLiteral("Popup shows"),
                 radio_column(path_display_group, {path_full_radio, path_folder_file_radio,
                                                   path_folder_radio, path_file_radio}));

    rename_prompt_check =
        named<QCheckBox>("rename_prompt_check", QStringLiteral("Show rename prompt after save"));
    rename_prompt_check->setToolTip(
        QStringLiteral("Prompt for a new name immediately after a clip is saved."));
    form->addRow(QString(), rename_prompt_check);
    rename_use_token_check =
        named<QCheckBox>("rename_use_token_check", QStringLiteral("Use %CUSTOMNAME token mode"));
    rename_use_token_check->setToolTip(QStringLiteral(
        "When set, the popup only fills the %CUSTOMNAME token instead of editing the whole "
        "filename."));
    form->addRow(QString(), rename_use_token_check);
    rename_full_check =
        named<QCheckBox>("rename_full_check", QStringLiteral("Allow full filename rename"));
    rename_full_check->setToolTip(
        QStringLiteral("If enabled, the rename popup edits the entire filename, not just the "
                       "%CUSTOMNAME token."));
    form->addRow(QString(), rename_full_check);
    return box;
}

QGroupBox* SettingsDialog::build_other_page()
{
    auto* box = new QGroupBox(QStringLiteral("Other"), this);
    auto* form = new QFormLayout(box);
    restart_buffer_check =
        named<QCheckBox>("restart_buffer_check", QStringLiteral("Auto-restart replay buffer"));
    form->addRow(QString(), restart_buffer_check);
    restart_loop_spin = named<QSpinBox>("restart_loop_spin");
    // Allows 0 to 86400 seconds, one day, with 0 meaning disabled as the hint says.
    // load_from_settings clamps the stored value to the same bounds.
    restart_loop_spin->setRange(0, 86400);
    restart_loop_spin->setSingleStep(1);
    restart_loop_spin->setSuffix(QStringLiteral(" s"));
    form->addRow(QStringLiteral("Restart loop"), restart_loop_spin);
    form->addRow(QString(),
                 make_hint_label(box, QStringLiteral("Buffer degrades over time. Recommended: "
                                                     "3600–7200 s. Restart waits for input idle. "
                                                     "Set 0 to disable.")));
    return box;
}

void SettingsDialog::load_from_settings()
{
    // This singleton is shared with the rest of the plugin. Without its data object the controls
    // keep the state build_ui gave them, and the process picker stays empty.
    PluginSettings& settings = PluginSettings::instance();
    if (!settings.data())
        return;
    base_path_edit->setText(utf8(settings.base_path()));
    // The stored integer mode selects the radio with that id; see check_button for ids with no
    // matching radio.
    check_button(naming_group, settings.naming_mode());
    template_edit->setText(utf8(settings.filename_template()));
    save_to_folder_check->setChecked(settings.save_to_folder());
    faststart_check->setChecked(settings.faststart_remux());
    create_links_check->setChecked(settings.create_links());
    links_folder_edit->setText(utf8(settings.links_folder_path()));

    notify_success_check->setChecked(settings.notify_on_success());
    notify_success_path_edit->setText(utf8(settings.notify_on_success_path()));
    notify_failure_check->setChecked(settings.notify_on_failure());
    notify_failure_path_edit->setText(utf8(settings.notify_on_failure_path()));

    popup_success_check->setChecked(settings.popup_on_success());
    popup_failure_check->setChecked(settings.popup_on_failure());
    check_button(path_display_group, settings.popup_path_display_mode());
    rename_prompt_check->setChecked(settings.popup_rename_prompt());
    rename_use_token_check->setChecked(settings.popup_rename_use_token());
    rename_full_check->setChecked(settings.popup_rename_full());

    restart_buffer_check->setChecked(settings.restart_buffer());
    // The stored number may be anything; the spin box shows it within its range.
    const int64_t loop = settings.restart_buffer_loop();
    // For example, a stored 100000 shows as 86400 and a stored -5 shows as 0. OK then stores the
    // value shown, not the original one.
    restart_loop_spin->setValue(static_cast<int>(std::clamp<int64_t>(loop, 0, 86400)));

    // The stored texts as they stand; the pipeline's parser skips the malformed ones.
    alias_list->clear();
    // Adds one row per stored text, in stored order; save_to_settings writes the rows back in list
    // order.
    for (const std::string& value : settings.alias_values())
        alias_list->addItem(utf8(value));
    // Refills the process picker each time the settings are loaded.
    on_alias_refresh_processes();
}

void SettingsDialog::save_to_settings()
{
    // Writes only into the in-memory settings object; save_settings_after_ok writes the file on
    // disk.
    obs_data_t* data = PluginSettings::instance().data();
    if (!data)
        return;
    using namespace keys;
    set_string(data, kBasePath, base_path_edit);
    // Stores the id of the checked radio.
    obs_data_set_int(data, kNamingMode, naming_group->checkedId());
    set_string(data, kFilenameTemplate, template_edit);
    obs_data_set_bool(data, kSaveToFolder, save_to_folder_check->isChecked());
    obs_data_set_bool(data, kFaststartRemux, faststart_check->isChecked());
    obs_data_set_bool(data, kCreateLinks, create_links_check->isChecked());
    set_string(data, kLinksFolderPath, links_folder_edit);
    obs_data_set_bool(data, kNotifyOnSuccess, notify_success_check->isChecked());
    set_string(data, kNotifyOnSuccessPath, notify_success_path_edit);
    obs_data_set_bool(data, kNotifyOnFailure, notify_failure_check->isChecked());
    set_string(data, kNotifyOnFailurePath, notify_failure_path_edit);
    obs_data_set_bool(data, kPopupOnSuccess, popup_success_check->isChecked());
    obs_data_set_bool(data, kPopupOnFailure, popup_failure_check->isChecked());
    // checkedId is -1 when no radio is checked, so in that case this stores 0.
    obs_data_set_int(data, kPopupPathDisplayMode, std::max(0, path_display_group->checkedId()));
    obs_data_set_bool(data, kPopupRenamePrompt, rename_prompt_check->isChecked());
    obs_data_set_bool(data, kPopupRenameUseToken, rename_use_token_check->isChecked());
    obs_data_set_bool(data, kPopupRenameFull, rename_full_check->isChecked());
    obs_data_set_bool(data, kRestartBuffer, restart_buffer_check->isChecked());
    // Always within 0 to 86400, because of the spin box's range.
    obs_data_set_int(data, kRestartBufferLoop, restart_loop_spin->value());

    // Rebuilds the stored alias array from the visible rows and replaces the old one. Each row
    // becomes an object holding one "value" string.
    obs_data_array_t* array = obs_data_array_create();
    for (int row = 0; row < alias_list->count(); ++row) {
        obs_data_t* item = obs_data_create();
        obs_data_set_string(item, "value", alias_list->item(row)->text().toUtf8().constData());
        // The array holds its own reference to the item, so the local reference is released right
        // away.
        obs_data_array_push_back(array, item);
        obs_data_release(item);
    }
    obs_data_set_array(data, kAliasesList, array);
    // obs_data_set_array keeps its own reference to the array, so the creator's reference is
    // dropped here.
    obs_data_array_release(array);
}

void SettingsDialog::browse_folder(QLineEdit* edit, const QString& title)
{
    // The edit's current text is the chooser's starting directory. An empty result, as on cancel,
    // leaves the text unchanged.
    const QString folder = host_->existing_directory(this, title, edit->text());
    if (!folder.isEmpty())
        edit->setText(folder);
}

// Works like browse_folder, but picks a single file through the audio filter.
void SettingsDialog::browse_sound(QLineEdit* edit, const QString& title)
{
    const QString file =
        host_->open_file(this, title, edit->text(), QString::fromLatin1(kAudioFilter));
    if (!file.isEmpty())
        edit->setText(file);
}

void SettingsDialog::on_base_path_browse()
{
    browse_folder(base_path_edit, QStringLiteral("Base path for clips"));
}

void SettingsDialog::on_links_browse()
{
    browse_folder(links_folder_edit, QStringLiteral("Hard-link mirror folder"));
}

void SettingsDialog::on_notify_success_path_browse()
{
    browse_sound(notify_success_path_edit, QStringLiteral("Success sound"));
}

void SettingsDialog::on_notify_failure_path_browse()
{
    browse_sound(notify_failure_path_edit, QStringLiteral("Failure sound"));
}

void save_settings_after_ok(editor::DialogHost& host)
{
    // Writes the settings file and reports whether it succeeded, and the reason if it did not.
    const SettingsSave save = save_plugin_settings();
    // Shows nothing when the save worked, and also when it failed without an error text.
    if (save.saved || save.error.empty())
        return;
    // Shows the path with the platform's own separators, for example backslashes on Windows.
    const QString file = QDir::toNativeSeparators(paths::to_qstring(save.file));
    const QString text = QStringLiteral(
                             "The settings could not be saved to %1\n\nReason: %2\n\n"
                             "They stay in effect until OBS Studio quits.")
                             .arg(file, QString::fromStdString(save.error));
    // Queued: the box's own event loop must not run inside the OK button's signal.
    QTimer::singleShot(0, [&host, text] {
        // There is no parent, because the dialog has closed by the time this runs. host is
        // captured by reference, which holds because it outlives the box.
        host.message(nullptr, editor::MessageKind::Warning, QStringLiteral("Settings not saved"),
                     text);
    });
}

// Plain text substitution in a fixed order. QString::replace is case-sensitive here, so %M
// (minute) and %m (month) stay distinct.
QString template_preview(const QString& format, const QDateTime& now)
{
    // An empty field previews the default template, matching the placeholder the field shows.
    QString text = format.isEmpty() ? QString::fromUtf8(kDefaultFilenameTemplate) : format;
    const QDate date = now.date();
    const QTime time = now.time();
    // Zero-pads a number to two digits, so 5 becomes "05".
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    // "Sample" contains no %, so replacing %NAME first cannot create a token for the later
    // replacements.
    text.replace(QStringLiteral("%NAME"), QStringLiteral("Sample"));
    // Four-digit year, zero-padded.
    text.replace(QStringLiteral("%Y"),
                 QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')));
    text.replace(QStringLiteral("%m"), two(date.month()));
    text.replace(QStringLiteral("%d"), two(date.day()));
    text.replace(QStringLiteral("%H"), two(time.hour()));
    text.replace(QStringLiteral("%M"), two(time.minute()));
    // For example, "%H%M%S" at 9:05:03 becomes "090503".
    text.replace(QStringLiteral("%S"), two(time.second()));
    return text;
}

void SettingsDialog::on_test_format()
{
    // Appends .mp4 to the preview and takes the time from the host's clock, so tests can fix the
    // time.
    host_->message(this, editor::MessageKind::Information, QStringLiteral("Format preview"),
                   QStringLiteral("Sample filename:\n\n%1.mp4")
                       .arg(template_preview(template_edit->text(), host_->now())));
}

}  // namespace vexo::obs_bridge
