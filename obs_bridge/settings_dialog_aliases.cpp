// The "Aliases" tab of the settings dialog: picker of running programs, manual
// chooser, edit, remove, reorder, and the alias file's export and import.
#include "obs_bridge/alias_tools.h"
#include "obs_bridge/settings_dialog.h"
#include "paths/paths.h"
#include "platform/platform.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace vexo::obs_bridge {

namespace {

// The filter used by both the export save chooser and the import open chooser.
constexpr const char* kJsonFilter = "JSON (*.json)";

QPushButton* push_button(const QString& text, QWidget* parent)
{
    // The button is parented, so it is owned even before a layout holds it.
    return new QPushButton(text, parent);
}

}  // namespace

// Builds a running-process picker with a name field, the alias list with a column of tool buttons,
// and the JSON import and export buttons. Every button is wired to a slot or to edit_alias.
QGroupBox* SettingsDialog::build_alias_page()
{
    auto* box = new QGroupBox(QStringLiteral("Aliases"), this);
    auto* layout = new QVBoxLayout(box);
    layout->setSpacing(6);

    auto* form = new QFormLayout;
    process_combo = new QComboBox(box);
    process_combo->setObjectName(QStringLiteral("process_combo"));
    // Not editable, so only listed processes can be picked; the manual + button covers other
    // programs.
    process_combo->setEditable(false);
    process_combo->setMinimumWidth(360);
    alias_name_edit = new QLineEdit(box);
    alias_name_edit->setObjectName(QStringLiteral("alias_name_edit"));
    alias_name_edit->setPlaceholderText(QStringLiteral("Display name for this app"));
    form->addRow(QStringLiteral("Running process"), process_combo);
    form->addRow(QStringLiteral("Alias name"), alias_name_edit);
    layout->addLayout(form);

    auto* picker_row = new QHBoxLayout;
    QPushButton* refresh = push_button(QStringLiteral("Refresh process list"), box);
    QPushButton* add = push_button(QStringLiteral("Add alias"), box);
    picker_row->addWidget(refresh);
    picker_row->addWidget(add);
    picker_row->addStretch();
    layout->addLayout(picker_row);
    connect(refresh, &QPushButton::clicked, this, &SettingsDialog::on_alias_refresh_processes);
    connect(add, &QPushButton::clicked, this, &SettingsDialog::on_alias_add_from_picker);

    auto* list_row = new QHBoxLayout;
    alias_list = new QListWidget(box);
    alias_list->setObjectName(QStringLiteral("alias_list"));
    // Single selection, so remove, edit and move each act on at most one row.
    alias_list->setSelectionMode(QAbstractItemView::SingleSelection);
    alias_list->setMinimumHeight(180);
    list_row->addWidget(alias_list, 1);
    auto* tools = new QVBoxLayout;
    tools->setSpacing(2);
    // Holds the text, tooltip and action for each tool button; the tooltips name what each symbol
    // button does.
    const struct {
        const char* text;
        const char* tooltip;
        std::function<void()> action;
    } kTools[] = {
        {"+", "Add alias manually (file picker)", [this] { on_alias_add_manual(); }},
        {"\u2014", "Remove selected alias", [this] { on_alias_remove(); }},
        {"\u2699", "Edit selected alias", [this] { edit_alias(); }},
        {"\u25B2", "Move up", [this] { on_alias_move_up(); }},
        {"\u25BC", "Move down", [this] { on_alias_move_down(); }},
    };
    for (const auto& tool : kTools) {
        auto* button = new QToolButton(box);
        button->setText(QString::fromUtf8(tool.text));
        button->setToolTip(QString::fromUtf8(tool.tooltip));
        // connect copies the std::function, so the table can go out of scope when this method
        // returns. The clicked flag is dropped because the actions take no arguments.
        connect(button, &QToolButton::clicked, this, tool.action);
        tools->addWidget(button);
    }
    tools->addStretch();
    list_row->addLayout(tools);
    layout->addLayout(list_row);

    auto* files = new QGroupBox(QStringLiteral("Import / Export"), box);
    auto* files_form = new QFormLayout(files);
    auto* file_buttons = new QWidget(files);
    auto* file_row = new QHBoxLayout(file_buttons);
    file_row->setContentsMargins(0, 0, 0, 0);
    file_row->addStretch();
    QPushButton* import = push_button(QStringLiteral("Import aliases from JSON"), file_buttons);
    QPushButton* exporter = push_button(QStringLiteral("Export aliases to JSON"), file_buttons);
    file_row->addWidget(import);
    file_row->addWidget(exporter);
    files_form->addRow(QStringLiteral("Aliases JSON"), file_buttons);
    connect(import, &QPushButton::clicked, this, &SettingsDialog::on_alias_import);
    connect(exporter, &QPushButton::clicked, this, &SettingsDialog::on_alias_export);
    layout->addWidget(files);
    return box;
}

void SettingsDialog::on_alias_refresh_processes()
{
    // Rebuilds the picker from scratch, so any selection is lost. It runs from load_from_settings
    // and from the Refresh button.
    process_combo->clear();
    // Index 0 is a placeholder with empty data, which on_alias_add_from_picker treats as no
    // choice.
    process_combo->addItem(QStringLiteral("- select a running process -"), QString());
    // Each entry shows the program's file name and keeps its full path as item data under
    // Qt::UserRole.
    for (const ProcessInfo& process : list_running_processes())
        process_combo->addItem(paths::to_qstring(process.exe_name),
                               paths::to_qstring(process.full_path));
}

void SettingsDialog::append_alias(const QString& path, const QString& name)
{
    // Rows take the form "path > name"; on_alias_export splits the text again at its first '>'.
    alias_list->addItem(QStringLiteral("%1 > %2").arg(path, name));
}

void SettingsDialog::on_alias_add_from_picker()
{
    const QString title = QStringLiteral("Add alias");
    // Index 0 is the placeholder, and -1 means the combo is empty.
    if (process_combo->currentIndex() <= 0) {
        host_->message(this, editor::MessageKind::Information, title,
                       QStringLiteral("Pick a running process from the dropdown first."));
        return;
    }
    const QString path = process_combo->currentData(Qt::UserRole).toString();
    const QString name = alias_name_edit->text().trimmed();
    // A process entry without a full path is ignored without a message.
    if (path.isEmpty())
        return;
    if (name.isEmpty()) {
        host_->message(this, editor::MessageKind::Information, title,
                       QStringLiteral("Enter a display name for the alias."));
        return;
    }
    append_alias(path, name);
    // Cleared so the next alias starts with an empty name.
    alias_name_edit->clear();
}

void SettingsDialog::on_alias_add_manual()
{
    const QString file =
        host_->open_file(this, QStringLiteral("Pick exe"), QString(),
                         QString::fromStdString(platform::executable_file_filter()));
    // Cancelling either prompt, or entering only spaces, adds nothing. The name is stored trimmed.
    if (file.isEmpty())
        return;
    const std::optional<QString> name = host_->get_text(this, QStringLiteral("Display name"),
                                                        QStringLiteral("Name to use:"), QString());
    if (name && !name->trimmed().isEmpty())
        append_alias(file, name->trimmed());
}

void SettingsDialog::edit_alias()
{
    QListWidgetItem* item = alias_list->currentItem();
    if (!item)
        return;
    // Replaces the current row's text with the edited text, untrimmed. The text is not checked for
    // a '>', and on_alias_export skips rows without one.
    const std::optional<QString> text = host_->get_text(
        this, QStringLiteral("Edit alias"),
        QStringLiteral("Format: C:\\path\\to\\game.exe > Display Name"), item->text());
    if (text && !text->trimmed().isEmpty())
        item->setText(*text);
}

void SettingsDialog::on_alias_remove()
{
    for (QListWidgetItem* item : alias_list->selectedItems())
        delete alias_list->takeItem(alias_list->row(item));
}

void SettingsDialog::on_alias_move_up()
{
    const int row = alias_list->currentRow();
    if (row <= 0)
        return;
    // Taking the item out and reinserting it moves the row, and the current row then follows it.
    // Row 0, or no selection (-1), returns above without moving anything.
    alias_list->insertItem(row - 1, alias_list->takeItem(row));
    alias_list->setCurrentRow(row - 1);
}

void SettingsDialog::on_alias_move_down()
{
    const int row = alias_list->currentRow();
    // -1 means there is no current row, and the last row cannot move down.
    if (row < 0 || row >= alias_list->count() - 1)
        return;
    alias_list->insertItem(row + 1, alias_list->takeItem(row));
    alias_list->setCurrentRow(row + 1);
}

void SettingsDialog::on_alias_export()
{
    const QString file =
        host_->save_file(this, QStringLiteral("Export aliases"),
                         QStringLiteral("vexo-aliases.json"), QString::fromLatin1(kJsonFilter), {});
    if (file.isEmpty())
        return;
    std::vector<AliasEntry> aliases;
    for (int row = 0; row < alias_list->count(); ++row) {
        const QString text = alias_list->item(row)->text();
        // Splits at the first '>'. For example, "C:\games\g.exe > Game" gives the path
        // "C:\games\g.exe" and the alias "Game"; rows without '>' are left out of the file.
        const auto split = text.indexOf(QLatin1Char('>'));
        if (split < 0)
            continue;
        aliases.push_back({paths::path_from_qstring(text.left(split).trimmed()),
                           text.mid(split + 1).trimmed().toStdString()});
    }
    // Export reads the visible list, including edits not yet saved with OK.
    if (!export_aliases(paths::path_from_qstring(file), aliases))
        host_->message(this, editor::MessageKind::Warning, QStringLiteral("Export failed"),
                       QStringLiteral("Could not write to ") + file);
}

void SettingsDialog::on_alias_import()
{
    const QString file = host_->open_file(this, QStringLiteral("Import aliases"), QString(),
                                          QString::fromLatin1(kJsonFilter));
    if (file.isEmpty())
        return;
    const std::optional<std::vector<AliasEntry>> aliases =
        import_aliases(paths::path_from_qstring(file));
    if (!aliases) {
        host_->message(this, editor::MessageKind::Warning, QStringLiteral("Import failed"),
                       QStringLiteral("Could not parse ") + file);
        return;
    }
    // Imported entries are appended after the current rows; existing rows stay and duplicates are
    // not merged. They reach the settings only when OK saves the list.
    for (const AliasEntry& entry : *aliases)
        append_alias(paths::to_qstring(entry.path), QString::fromStdString(entry.alias));
    host_->message(this, editor::MessageKind::Information, QStringLiteral("Import complete"),
                   QStringLiteral("Imported %1 aliases.").arg(aliases->size()));
}

}  // namespace vexo::obs_bridge
