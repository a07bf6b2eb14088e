// The plugin settings dialog: five tabs over the plugin settings object. Every
// control is read from the settings when the dialog is built and written back on OK.
#pragma once

#include "editor/ui/dialog_host.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace vexo::obs_bridge {

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // Choosers, message boxes and the clock come from here (tests answer them). Not owned;
    // it outlives the dialog.
    void set_dialog_host(editor::DialogHost& host);

    // A word-wrapped, italic hint in the palette's muted colour.
    static QLabel* make_hint_label(QWidget* parent, const QString& text);

signals:
    // After OK has written every control into the settings object.
    void settingsChanged();

public slots:
    void on_alias_add_from_picker();
    void on_alias_add_manual();
    void on_alias_remove();
    void on_alias_move_up();
    void on_alias_move_down();
    void on_alias_refresh_processes();
    void on_alias_export();
    void on_alias_import();
    void on_base_path_browse();
    void on_links_browse();
    void on_notify_success_path_browse();
    void on_notify_failure_path_browse();
    void on_test_format();

private:
    void build_ui();
    QGroupBox* build_clip_page();
    QGroupBox* build_sound_page();
    QGroupBox* build_popup_page();
    QGroupBox* build_alias_page();
    QGroupBox* build_other_page();
    void load_from_settings();
    void save_to_settings();
    void edit_alias();
    void append_alias(const QString& path, const QString& name);
    void browse_folder(QLineEdit* edit, const QString& title);
    void browse_sound(QLineEdit* edit, const QString& title);

    editor::DialogHost* host_ = &editor::real_dialogs();

    QLineEdit* base_path_edit = nullptr;
    QLabel* base_path_hint = nullptr;
    QButtonGroup* naming_group = nullptr;
    QRadioButton* naming_app_radio = nullptr;
    QRadioButton* naming_most_recorded_radio = nullptr;
    QRadioButton* naming_scene_radio = nullptr;
    QLineEdit* template_edit = nullptr;
    QPushButton* test_format_btn = nullptr;
    QCheckBox* faststart_check = nullptr;
    QCheckBox* save_to_folder_check = nullptr;
    QCheckBox* create_links_check = nullptr;
    QLineEdit* links_folder_edit = nullptr;
    QCheckBox* notify_success_check = nullptr;
    QCheckBox* notify_failure_check = nullptr;
    QLineEdit* notify_success_path_edit = nullptr;
    QLineEdit* notify_failure_path_edit = nullptr;
    QCheckBox* popup_success_check = nullptr;
    QCheckBox* popup_failure_check = nullptr;
    QButtonGroup* path_display_group = nullptr;
    QRadioButton* path_full_radio = nullptr;
    QRadioButton* path_folder_file_radio = nullptr;
    QRadioButton* path_folder_radio = nullptr;
    QRadioButton* path_file_radio = nullptr;
    QCheckBox* rename_prompt_check = nullptr;
    QCheckBox* rename_use_token_check = nullptr;
    QCheckBox* rename_full_check = nullptr;
    QComboBox* process_combo = nullptr;
    QLineEdit* alias_name_edit = nullptr;
    QListWidget* alias_list = nullptr;
    QCheckBox* restart_buffer_check = nullptr;
    QSpinBox* restart_loop_spin = nullptr;
};

// Writes the settings file after OK. When that fails (the save logs why), the user is told
// through `host` (which outlives the box) once the dialog has closed.
void save_settings_after_ok(editor::DialogHost& host);

// The "Test format" preview: the template (the default when empty) with %NAME
// as "Sample" and %Y %m %d %H %M %S from `now`; other tokens stay as they are.
QString template_preview(const QString& format, const QDateTime& now);

}  // namespace vexo::obs_bridge
