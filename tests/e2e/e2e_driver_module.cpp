// Test-only OBS Studio module: carries out commands that the end-to-end script
// appends to a file (one a line), from inside OBS Studio's user-interface thread.
//   save            OBS Studio's own "save replay"
//   hotkey <name>   press and release a registered hotkey through libobs
//   list <prefix>   log each registered hotkey whose name starts with the prefix
// Reports through OBS Studio's log with the prefix "[vexo-e2e] ".

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <QFile>
#include <QTimer>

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

void run(const std::string& command)
{
    if (command == "save") {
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
    } else if (command.rfind("list ", 0) == 0) {
        std::string prefix = command.substr(5);
        obs_enum_hotkeys(log_hotkey, &prefix);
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
}
