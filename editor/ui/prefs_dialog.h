// Edit > Preferences...: the two after-save preferences of the editor window.
#pragma once

#include <QDialog>

class QCheckBox;

namespace vexo::editor {

class PrefsDialog : public QDialog {
    Q_OBJECT

public:
    PrefsDialog(QWidget* parent, bool open_folder_after_save, bool upload_after_save);

    bool open_folder_after_save() const;
    bool upload_after_save() const;

    QCheckBox* open_folder_check = nullptr;
    QCheckBox* upload_check = nullptr;
};

}  // namespace vexo::editor
