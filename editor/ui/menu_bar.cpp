/*
 * Builds the editor window's File, Edit, View and Account menus into the window's own menu bar and
 * keeps each action in a public field for the window to connect. Two helpers make plain and
 * checkable entries. `use_dock_actions`, called after the constructor, swaps the three dock
 * entries of the View menu for the docks' own toggle actions through `replace_entry`, which
 * deletes the old action and repoints the field. Any connection made to an old `show_inspector`,
 * `show_bin` or `show_mixer` action before that call is lost with the deleted action.
 */
#include "editor/ui/menu_bar.h"

#include <QAction>
#include <QDockWidget>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace vexo::editor {

namespace {

// Without a key the entry gets no shortcut; with one, `setShortcuts` takes every sequence the
// platform binds to that standard key, which may be several or none.
QAction* add(QMenu* menu, const char* text,
             QKeySequence::StandardKey key = QKeySequence::UnknownKey)
{
    QAction* action = menu->addAction(QString::fromUtf8(text));
    if (key != QKeySequence::UnknownKey)
        action->setShortcuts(key);
    return action;
}

QAction* add_checkable(QMenu* menu, const char* text, bool checked)
{
    // A checkable entry never gets a shortcut here; its starting tick is the only state it
    // carries.
    QAction* action = add(menu, text);
    action->setCheckable(true);
    action->setChecked(checked);
    return action;
}

// `entry` gives way to `replacement` in its menu; `entry` then points at it.
void replace_entry(QAction*& entry, QAction* replacement)
{
    // Relies on the entry's parent being its menu, as it is for actions made by `add`, because
    // `QMenu::addAction` parents the new action to the menu.
    auto* menu = qobject_cast<QMenu*>(entry->parent());
    replacement->setText(entry->text());
    // Inserting before the old entry and only then removing it keeps the replacement at the same
    // place, between the same separators.
    menu->insertAction(entry, replacement);
    menu->removeAction(entry);
    // The menu owned the old action, so it is freed here; the replacement stays owned by its dock,
    // which the menu never takes over.
    delete entry;
    entry = replacement;
}

}  // namespace

// Parented to the window, so the object and its fields go away with the window.
MenuBar::MenuBar(QMainWindow* window) : QObject(window), menu_bar(window->menuBar())
{
    QMenu* file = menu_bar->addMenu(QStringLiteral("&File"));
    new_project = add(file, "&New Project", QKeySequence::New);
    open_project = add(file, "&Open Project...", QKeySequence::Open);
    save_project = add(file, "&Save Project", QKeySequence::Save);
    save_project_as = add(file, "Save Project &As...", QKeySequence::SaveAs);
    file->addSeparator();
    set_output_dir = add(file, "Set Output &Folder...");
    import_clip = add(file, "&Import Clip...");
    export_single = add(file, "E&xport Single Clip...");
    render_project = add(file, "&Render Project...");
    file->addSeparator();
    exit = add(file, "E&xit", QKeySequence::Quit);

    QMenu* edit = menu_bar->addMenu(QStringLiteral("&Edit"));
    undo = add(edit, "&Undo", QKeySequence::Undo);
    redo = add(edit, "&Redo", QKeySequence::Redo);
    edit->addSeparator();
    delete_selected = add(edit, "&Delete Selected Clip", QKeySequence::Delete);
    edit->addSeparator();
    preferences = add(edit, "&Preferences...");

    QMenu* view = menu_bar->addMenu(QStringLiteral("&View"));
    snap_to_keyframes = add_checkable(view, "Snap to keyframes", true);
    view->addSeparator();
    show_inspector = add_checkable(view, "Inspector", true);
    show_bin = add_checkable(view, "Project Bin", true);
    // This unticked start lasts only until `use_dock_actions`; after that the tick follows whether
    // the mixer dock is closed.
    show_mixer = add_checkable(view, "Audio Mixer", false);
    view->addSeparator();
    reset_layout = add(view, "Reset Layout");

    QMenu* account = menu_bar->addMenu(QStringLiteral("&Account"));
    login = add(account, "Login (Discord)");
    logout = add(account, "Logout");
}

void MenuBar::use_dock_actions(QDockWidget* inspector, QDockWidget* bin, QDockWidget* mixer)
{
    // The entries hold the addresses of the fields, so `replace_entry` can point each field at the
    // dock's action.
    const std::pair<QAction**, QDockWidget*> entries[] = {
        {&show_inspector, inspector}, {&show_bin, bin}, {&show_mixer, mixer}};
    for (const auto& item : entries) {
        QDockWidget* dock = item.second;
        QAction* own = dock->toggleViewAction();
        replace_entry(*item.first, own);
        // A dock shown again behind another one's tab would stay out of sight.
        QObject::connect(own, &QAction::triggered, dock, [dock](bool on) {
            if (on)
                dock->raise();
        });
    }
}

}  // namespace vexo::editor
