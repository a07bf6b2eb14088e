// Shows and edits the editor settings store in six groups; OK applies and saves them.
#pragma once

#include "editor/ui/dialog_host.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;

namespace vexo::editor {

struct EditorSettings;

class EditorSettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit EditorSettingsDialog(QWidget* parent = nullptr);

    void load_from(const EditorSettings& settings);
    void apply_to(EditorSettings& settings) const;
    // Where this widget's choosers and message boxes go: the real dialogs unless a test
    // gives another. Not owned; it outlives the widget.
    void set_dialog_host(DialogHost& host);

    QLineEdit* output_dir_edit = nullptr;
    QPushButton* browse_button = nullptr;
    QLineEdit* filename_template_edit = nullptr;
    QCheckBox* open_folder_box = nullptr;
    QCheckBox* upload_box = nullptr;
    QComboBox* trim_mode_combo = nullptr;
    QCheckBox* snap_box = nullptr;
    QCheckBox* faststart_box = nullptr;
    QLineEdit* codec_preset_edit = nullptr;
    QSlider* volume_slider = nullptr;
    QCheckBox* muted_box = nullptr;
    QDoubleSpinBox* speed_spin = nullptr;
    QComboBox* theme_combo = nullptr;
    QCheckBox* waveform_box = nullptr;
    QCheckBox* pending_strip_box = nullptr;
    QCheckBox* autosave_box = nullptr;
    QSpinBox* autosave_interval_spin = nullptr;
    QListWidget* recent_list = nullptr;
    QPushButton* clear_recent_button = nullptr;
    QSpinBox* recent_cap_spin = nullptr;
    QCheckBox* updates_box = nullptr;

signals:
    void settingsChanged();

public slots:
    void on_browse_output_dir();
    void on_clear_recent();

private:
    void build_ui();

    DialogHost* dialogs = &real_dialogs();
};

}  // namespace vexo::editor
