// Test-only OBS Studio module: carries out commands that the end-to-end script
// appends to a file (one a line), from inside OBS Studio's user-interface thread.
//   save            OBS Studio's own "save replay"
//   hotkey <name>   press and release a registered hotkey through libobs
//   list <prefix>   log each registered hotkey whose name starts with the prefix
//   bindings <prefix>  log each key bound to a hotkey whose name starts with the prefix
//   press <key>     press and release a key (libobs's name, "OBS_KEY_F9") as libobs
//                   sees keys, so the hotkeys bound to it act
//   replay-stop, replay-start  stop or start OBS Studio's replay buffer
//   profile <name>  switch OBS Studio to another profile
//   dock-state      log the pending-clips dock's title, visibility, tiles and Docks-menu entry
//   dock-grab <png> save the dock's picture; log how many colours each tile's picture has
//   dock-click <t>  click the dock's button labelled <t>
//   editor-grab <png>  save what the editor's video surface shows on screen; log its brightness
//   editor-select <n>  select clip n as the timeline does (the inspector shows it)
//   editor-close    close the editor window
//   editor-status   log the editor's status line
//   editor-render <path>  File > Render Project..., the file chooser answered with <path>
//   quit            raise SIGINT on this thread, between events (OBS Studio shuts down
//                   inside its SIGINT handler; a signal landing mid-paint can crash it)
//   settings open   trigger the Tools menu entry; log its menu and the time to the first paint
//   settings baseline  the same time for an empty dialog of the same size
//   settings set <widget> <text>, settings check <widget>, settings ok, settings cancel
//                   edit the newest open settings dialog and close it
//   settings count  log how many settings dialogs are open
//   settings processes  log the dialog's running-process picker
//   ui-clock start  tick a 10 ms timer on this thread from now on
//   ui-clock report log the longest gap between two ticks (how long this thread
//                   stopped answering) and stop the timer
//   settings tabs   log each tab's room for its label and what the label needs in semi-bold
//   message-box     log the open message box's title and text (lines joined by " | ") and
//                   press its OK; "no message box" when none is open
// Reports through OBS Studio's log with the prefix "[vexo-e2e] ", as well as
// "ready" while the replay buffer runs and "replay buffer stopped".

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QSet>
#include <QTabBar>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>

OBS_DECLARE_MODULE()

namespace {

QTimer* g_poll = nullptr;
int g_done = 0;
bool g_loaded = false;

struct HotkeyQuery {
    std::string name;
    obs_hotkey_id id = OBS_INVALID_HOTKEY_ID;
};

bool find_hotkey(void* data, obs_hotkey_id id, obs_hotkey_t* key)
{
    auto* query = static_cast<HotkeyQuery*>(data);
    if (query->name == obs_hotkey_get_name(key)) {
        query->id = id;
        return false;
    }
    return true;
}

bool log_hotkey(void* data, obs_hotkey_id, obs_hotkey_t* key)
{
    const std::string name = obs_hotkey_get_name(key);
    if (name.rfind(*static_cast<const std::string*>(data), 0) == 0)
        blog(LOG_INFO, "[vexo-e2e] hotkey %s = %s", name.c_str(), obs_hotkey_get_description(key));
    return true;
}

bool log_binding(void* data, size_t, obs_hotkey_binding_t* binding)
{
    const std::string name = obs_hotkey_get_name(obs_hotkey_binding_get_hotkey(binding));
    if (name.rfind(*static_cast<const std::string*>(data), 0) == 0) {
        const obs_key_combination_t combo = obs_hotkey_binding_get_key_combination(binding);
        blog(LOG_INFO, "[vexo-e2e] binding %s = %s modifiers %u", name.c_str(),
             obs_key_to_name(combo.key), combo.modifiers);
    }
    return true;
}

void press_key(const std::string& name)
{
    const obs_key_combination_t combo{0, obs_key_from_name(name.c_str())};
    obs_hotkey_inject_event(combo, true);
    obs_hotkey_inject_event(combo, false);
}

// ---- the pending-clips dock and the editor it opens ----

QWidget* find_dock()
{
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == "vexoDock")
            return w;
    return nullptr;
}

QDockWidget* enclosing_dock(QWidget* w)
{
    for (QWidget* p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto* dock = qobject_cast<QDockWidget*>(p))
            return dock;
    return nullptr;
}

QList<QWidget*> dock_tiles(QWidget* dock)
{
    QList<QWidget*> tiles;
    for (QWidget* w : dock->findChildren<QWidget*>())
        if (w->objectName() == "Tile")
            tiles.append(w);
    std::sort(tiles.begin(), tiles.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    return tiles;
}

void log_dock_state()
{
    QWidget* dock = find_dock();
    if (!dock) {
        blog(LOG_WARNING, "[vexo-e2e] dock: none");
        return;
    }
    QDockWidget* frame = enclosing_dock(dock);
    blog(LOG_INFO, "[vexo-e2e] dock title: %s",
         frame ? frame->windowTitle().toUtf8().constData() : "(no dock widget)");
    blog(LOG_INFO, "[vexo-e2e] dock visible: %d", frame && frame->isVisible() ? 1 : 0);
    blog(LOG_INFO, "[vexo-e2e] dock tiles: %d", static_cast<int>(dock_tiles(dock).size()));
    auto* main = static_cast<QMainWindow*>(obs_frontend_get_main_window());
    for (QMenu* menu : main->menuBar()->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (action->text() == "Vexo Trimmer")
                blog(LOG_INFO, "[vexo-e2e] dock menu: %s",
                     menu->title().remove('&').toUtf8().constData());
}

// Distinct colours of an image (a uniform area has one or two).
int colour_count(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

void grab_dock(const QString& file)
{
    QWidget* dock = find_dock();
    if (!dock)
        return;
    const QImage picture = dock->grab().toImage();
    int index = 0;
    for (QWidget* tile : dock_tiles(dock)) {
        auto* label = tile->findChildren<QLabel*>().value(0);
        const QRect area(label->mapTo(dock, QPoint(0, 0)), label->size());
        blog(LOG_INFO, "[vexo-e2e] tile %d colours: %d", index++, colour_count(picture.copy(area)));
    }
    // The screenshot shows the dock where it sits, in OBS Studio's window, as on
    // the screen (OBS Studio's preview is drawn by OpenGL, outside Qt's reach).
    auto* main = static_cast<QWidget*>(obs_frontend_get_main_window());
    const QRect frame = main->frameGeometry();
    QGuiApplication::primaryScreen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(file);
}

void click_dock_button(const QString& text)
{
    if (QWidget* dock = find_dock())
        for (auto* button : dock->findChildren<QAbstractButton*>())
            if (button->text() == text)
                button->click();
}

QMainWindow* find_editor()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QMainWindow*>(w))
            if (window->isVisible() && window->windowTitle().startsWith("Vexo Clips - "))
                return window;
    return nullptr;
}

void grab_editor(const QString& file)
{
    QMainWindow* editor = find_editor();
    if (!editor) {
        blog(LOG_INFO, "[vexo-e2e] editor: none");
        return;
    }
    // libmpv draws into a native child window: only the X server has its picture,
    // read from the screen where the window is shown.
    QWidget* surface = nullptr;
    for (QWidget* w : editor->findChildren<QWidget*>())
        if (w->testAttribute(Qt::WA_NativeWindow) && w->isVisible() &&
            (!surface || w->width() * w->height() > surface->width() * surface->height()))
            surface = w;
    if (!surface)
        return;
    // On top of OBS Studio's window, so the screen shows the editor's picture.
    editor->raise();
    editor->activateWindow();
    const QPoint at = surface->mapToGlobal(QPoint(0, 0));
    const QImage shot = QGuiApplication::primaryScreen()
                            ->grabWindow(0, at.x(), at.y(), surface->width(), surface->height())
                            .toImage();
    shot.save(file);
    qint64 sum = 0;
    int n = 0;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4, ++n)
            sum += qGray(shot.pixel(x, y));
    blog(LOG_INFO, "[vexo-e2e] editor: %s brightness %d",
         editor->windowTitle().toUtf8().constData(), n ? static_cast<int>(sum / n) : 0);
}

void select_in_editor(int clip)
{
    if (QMainWindow* editor = find_editor())
        QMetaObject::invokeMethod(editor, "on_clip_selected", Q_ARG(int, clip));
}

void close_editor()
{
    if (QMainWindow* editor = find_editor())
        editor->close();
}

void log_editor_status()
{
    QMainWindow* editor = find_editor();
    const auto* status = editor ? editor->statusBar()->findChild<QLabel*>() : nullptr;
    blog(LOG_INFO, "[vexo-e2e] editor status: %s",
         status ? status->text().toUtf8().constData() : "(no editor)");
}

void render_in_editor(const QString& target)
{
    QMainWindow* editor = find_editor();
    QAction* render = nullptr;
    for (QAction* action : editor ? editor->findChildren<QAction*>() : QList<QAction*>())
        if (action->text() == "&Render Project...")
            render = action;
    if (!render) {
        blog(LOG_WARNING, "[vexo-e2e] no render action");
        return;
    }
    // The chooser runs an event loop of its own: a timer answers it from inside.
    auto* answer = new QTimer(editor);
    QObject::connect(answer, &QTimer::timeout, [answer, target] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* chooser = qobject_cast<QFileDialog*>(w);
            if (chooser && chooser->isVisible()) {
                answer->deleteLater();
                chooser->selectFile(target);
                // A focused name field keeps the name it had: type the path there too.
                if (auto* name = chooser->findChild<QLineEdit*>("fileNameEdit"))
                    name->setText(target);
                static_cast<QDialog*>(chooser)->accept();  // public there
                return;
            }
        }
    });
    answer->start(100);
    QTimer::singleShot(0, render, &QAction::trigger);
}

// Returns false when the command is none of the dock's.
bool run_dock_command(const std::string& command)
{
    const QString arg = QString::fromStdString(command).section(' ', 1);
    if (command == "dock-state")
        log_dock_state();
    else if (command.rfind("dock-grab ", 0) == 0)
        grab_dock(arg);
    else if (command.rfind("dock-click ", 0) == 0)
        click_dock_button(arg);
    else if (command.rfind("editor-grab ", 0) == 0)
        grab_editor(arg);
    else if (command.rfind("editor-select ", 0) == 0)
        select_in_editor(arg.toInt());
    else if (command == "editor-close")
        close_editor();
    else if (command == "editor-status")
        log_editor_status();
    else if (command.rfind("editor-render ", 0) == 0)
        render_in_editor(arg);
    else
        return false;
    return true;
}

// Queued behind the events already waiting: the signal never lands inside a paint.
void quit_between_events()
{
    QTimer::singleShot(0, [] { std::raise(SIGINT); });
}

// The visible settings dialogs.
QList<QDialog*> settings_dialogs()
{
    QList<QDialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->windowTitle() == "Vexo Clips Settings")
            found.append(dialog);
    }
    return found;
}

// The newest visible settings dialog, or null.
QDialog* settings_dialog()
{
    QDialog* newest = nullptr;
    for (QDialog* dialog : settings_dialogs()) {
        if (!newest ||
            dialog->property("vexo_e2e_order").toInt() > newest->property("vexo_e2e_order").toInt())
            newest = dialog;
    }
    return newest;
}

// Logs the time from the trigger to the dialog's first paint, once; a plain
// dialog is closed again at once.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QDialog* dialog) : QObject(dialog) { dialog->installEventFilter(this); }
    QElapsedTimer clock;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto* dialog = static_cast<QDialog*>(watched);
            const auto* picker = dialog->findChild<QComboBox*>("process_combo");
            const auto ms = static_cast<long long>(clock.elapsed());
            dialog->removeEventFilter(this);
            deleteLater();
            if (picker) {
                blog(LOG_INFO, "[vexo-e2e] settings dialog shown after %lld ms, %d programs listed",
                     ms, picker->count() - 1);
            } else {
                blog(LOG_INFO, "[vexo-e2e] plain dialog shown after %lld ms", ms);
                dialog->close();
            }
        }
        return false;
    }
};

// The floor for the settings dialog's time: an empty dialog of the same size.
void show_plain_dialog()
{
    QElapsedTimer clock;
    clock.start();
    auto* dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->resize(740, 620);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    (new FirstPaint(dialog))->clock = clock;
}

void open_settings_from_tools_menu()
{
    auto* main = static_cast<QMainWindow*>(obs_frontend_get_main_window());
    QAction* entry = nullptr;
    for (QAction* action : main->findChildren<QAction*>()) {
        if (action->text() == QString::fromUtf8("Vexo Clips Settings…"))
            entry = action;
    }
    if (!entry) {
        blog(LOG_WARNING, "[vexo-e2e] no Tools menu entry");
        return;
    }
    for (QMenu* menu : main->findChildren<QMenu*>()) {
        if (menu->actions().contains(entry))
            blog(LOG_INFO, "[vexo-e2e] settings entry in %s",
                 menu->objectName().toUtf8().constData());
    }
    const QList<QDialog*> before = settings_dialogs();
    QElapsedTimer clock;
    clock.start();
    entry->trigger();
    blog(LOG_INFO, "[vexo-e2e] settings entry returned after %lld ms",
         static_cast<long long>(clock.elapsed()));
    static int opened = 0;
    QDialog* dialog = nullptr;
    for (QDialog* candidate : settings_dialogs()) {
        if (!before.contains(candidate))
            dialog = candidate;
    }
    if (!dialog) {
        blog(LOG_WARNING, "[vexo-e2e] no new settings dialog");
        return;
    }
    dialog->setProperty("vexo_e2e_order", ++opened);
    (new FirstPaint(dialog))->clock = clock;
}

void run_settings_command(const std::string& args)
{
    if (args == "open") {
        open_settings_from_tools_menu();
        return;
    }
    if (args == "baseline") {
        show_plain_dialog();
        return;
    }
    if (args == "count") {
        blog(LOG_INFO, "[vexo-e2e] settings dialogs open: %d",
             static_cast<int>(settings_dialogs().size()));
        return;
    }
    QDialog* dialog = settings_dialog();
    if (!dialog) {
        blog(LOG_WARNING, "[vexo-e2e] no settings dialog for %s", args.c_str());
        return;
    }
    const QString text = QString::fromStdString(args);
    const QString name = text.section(' ', 1, 1);
    if (text.startsWith("set ")) {
        if (auto* edit = dialog->findChild<QLineEdit*>(name))
            edit->setText(text.section(' ', 2));
    } else if (text.startsWith("check ")) {
        if (auto* button = dialog->findChild<QAbstractButton*>(name))
            button->setChecked(true);
    } else if (args == "ok" || args == "cancel") {
        dialog->findChild<QDialogButtonBox*>("button_box")
            ->button(args == "ok" ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
            ->click();
    } else if (args == "tabs") {
        // Room: the tab less its 16 px padding and 1 px border on each side (the dialog's
        // own sheet); the labels are drawn semi-bold.
        auto* bar = dialog->findChild<QTabBar*>();
        QFont font = bar->font();
        font.setWeight(QFont::DemiBold);
        for (int i = 0; bar && i < bar->count(); ++i) {
            bar->setCurrentIndex(i);
            QCoreApplication::processEvents();
            blog(LOG_INFO, "[vexo-e2e] tab %s room %d needs %d",
                 bar->tabText(i).toUtf8().constData(), bar->tabRect(i).width() - 34,
                 QFontMetrics(font).horizontalAdvance(bar->tabText(i)));
        }
        bar->setCurrentIndex(0);
    } else if (args == "processes") {
        const auto* picker = dialog->findChild<QComboBox*>("process_combo");
        for (int i = 1; picker && i < picker->count(); ++i)
            blog(LOG_INFO, "[vexo-e2e] process %s = %s", picker->itemText(i).toUtf8().constData(),
                 picker->itemData(i).toString().toUtf8().constData());
    }
}

// ---- how long the user-interface thread goes without answering ----

struct UiClock {
    QTimer* timer = nullptr;
    QElapsedTimer since_tick;
    qint64 longest_ms = 0;
    int ticks = 0;
};
UiClock g_clock;

void run_ui_clock_command(const std::string& args)
{
    if (args == "start") {
        if (!g_clock.timer) {
            g_clock.timer = new QTimer();
            g_clock.timer->setTimerType(Qt::PreciseTimer);
            g_clock.timer->setInterval(10);
            QObject::connect(g_clock.timer, &QTimer::timeout, [] {
                g_clock.longest_ms = std::max(g_clock.longest_ms, g_clock.since_tick.restart());
                ++g_clock.ticks;
            });
        }
        g_clock.longest_ms = 0;
        g_clock.ticks = 0;
        g_clock.since_tick.start();
        g_clock.timer->start();
    } else if (args == "report" && g_clock.timer) {
        g_clock.timer->stop();
        // The time since the last tick counts too: a thread still stuck shows.
        g_clock.longest_ms = std::max(g_clock.longest_ms, g_clock.since_tick.elapsed());
        blog(LOG_INFO, "[vexo-e2e] ui clock: longest gap %lld ms over %d ticks",
             static_cast<long long>(g_clock.longest_ms), g_clock.ticks);
    }
}

void close_message_box()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible())
            continue;
        blog(LOG_INFO, "[vexo-e2e] message box %s: %s", box->windowTitle().toUtf8().constData(),
             box->text().split('\n').join(" | ").toUtf8().constData());
        box->button(QMessageBox::Ok)->click();
        return;
    }
    blog(LOG_INFO, "[vexo-e2e] no message box");
}

void run(const std::string& command)
{
    if (command == "quit") {
        quit_between_events();
    } else if (command.rfind("dock-", 0) == 0 || command.rfind("editor-", 0) == 0) {
        if (!run_dock_command(command)) {
            blog(LOG_WARNING, "[vexo-e2e] unknown command %s", command.c_str());
            return;
        }
    } else if (command == "message-box") {
        close_message_box();
    } else if (command == "save") {
        obs_frontend_replay_buffer_save();
    } else if (command.rfind("hotkey ", 0) == 0) {
        HotkeyQuery query{command.substr(7)};
        obs_enum_hotkeys(find_hotkey, &query);
        if (query.id == OBS_INVALID_HOTKEY_ID) {
            blog(LOG_WARNING, "[vexo-e2e] no hotkey %s", query.name.c_str());
            return;
        }
        // OBS Studio routes hotkeys to this thread; this is the routed call.
        obs_hotkey_trigger_routed_callback(query.id, true);
        obs_hotkey_trigger_routed_callback(query.id, false);
    } else if (command.rfind("settings ", 0) == 0) {
        run_settings_command(command.substr(9));
    } else if (command.rfind("ui-clock ", 0) == 0) {
        run_ui_clock_command(command.substr(9));
    } else if (command.rfind("list ", 0) == 0) {
        std::string prefix = command.substr(5);
        obs_enum_hotkeys(log_hotkey, &prefix);
    } else if (command.rfind("bindings ", 0) == 0) {
        std::string prefix = command.substr(9);
        obs_enum_hotkey_bindings(log_binding, &prefix);
    } else if (command.rfind("press ", 0) == 0) {
        press_key(command.substr(6));
    } else if (command == "replay-stop") {
        obs_frontend_replay_buffer_stop();
    } else if (command == "replay-start") {
        obs_frontend_replay_buffer_start();
    } else if (command.rfind("profile ", 0) == 0) {
        obs_frontend_set_current_profile(command.substr(8).c_str());
    } else {
        blog(LOG_WARNING, "[vexo-e2e] unknown command %s", command.c_str());
        return;
    }
    blog(LOG_INFO, "[vexo-e2e] ran %d: %s", g_done, command.c_str());
}

void poll_commands()
{
    const char* path = std::getenv("VEXO_E2E_COMMANDS");
    if (!path)
        return;
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = file.readAll().split('\n');
    // The last piece is whatever follows the final newline: not a whole line yet.
    for (int i = g_done; i + 1 < lines.size(); ++i) {
        ++g_done;
        run(lines[i].trimmed().toStdString());
    }
}

void report_ready()
{
    if (g_loaded && obs_frontend_replay_buffer_active())
        blog(LOG_INFO, "[vexo-e2e] ready");
}

void on_event(enum obs_frontend_event event, void*)
{
    if (event == OBS_FRONTEND_EVENT_FINISHED_LOADING) {
        g_loaded = true;
        g_poll = new QTimer();
        QObject::connect(g_poll, &QTimer::timeout, poll_commands);
        g_poll->start(200);
        report_ready();
    } else if (event == OBS_FRONTEND_EVENT_REPLAY_BUFFER_STARTED) {
        report_ready();
    } else if (event == OBS_FRONTEND_EVENT_REPLAY_BUFFER_STOPPED) {
        blog(LOG_INFO, "[vexo-e2e] replay buffer stopped");
    }
}

}  // namespace

bool obs_module_load(void)
{
    obs_frontend_add_event_callback(on_event, nullptr);
    return true;
}

void obs_module_unload(void)
{
    obs_frontend_remove_event_callback(on_event, nullptr);
    delete g_poll;
    g_poll = nullptr;
    delete g_clock.timer;
    g_clock.timer = nullptr;
}
