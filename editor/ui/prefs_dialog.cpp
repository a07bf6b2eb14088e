/*
 * Builds a dialog with two check boxes preset to the given values and OK and Cancel wired to
 * accept and reject. The getters read the boxes' current state whichever button closed the dialog,
 * so only the result of `exec` tells whether the values were confirmed.
 */
#include "editor/ui/prefs_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace vexo::editor {

PrefsDialog::PrefsDialog(QWidget* parent, bool open_folder_after_save, bool upload_after_save)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Preferences"));
    auto* layout = new QVBoxLayout(this);
    open_folder_check = new QCheckBox(QStringLiteral("Open output folder on save"), this);
    open_folder_check->setChecked(open_folder_after_save);
    layout->addWidget(open_folder_check);
    upload_check = new QCheckBox(QStringLiteral("Upload to the web service after save"), this);
    upload_check->setChecked(upload_after_save);
    layout->addWidget(upload_check);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK closes with Accepted and Cancel with Rejected; closing the window also rejects.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool PrefsDialog::open_folder_after_save() const
{
    return open_folder_check->isChecked();
}

bool PrefsDialog::upload_after_save() const
{
    return upload_check->isChecked();
}

}  // namespace vexo::editor
