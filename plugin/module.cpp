#include "obs_bridge/obs_log.h"
#include "obs_bridge/plugin_settings.h"

#include <obs-module.h>

OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("vexo-clips-plugin", "en-US")

namespace {
constexpr const char* kVersion = "1.0.1";
}

MODULE_EXPORT const char* obs_module_name(void)
{
    return "Vexo Clips";
}

MODULE_EXPORT const char* obs_module_description(void)
{
    return "Replay-buffer trimmer with brand UI";
}

bool obs_module_load(void)
{
    vexo::obs_bridge::log_module(vexo::obs_bridge::LogLevel::Info,
                                 std::string("loading v") + kVersion);
    vexo::obs_bridge::set_plugin_module(obs_current_module());
    vexo::obs_bridge::load_plugin_settings();
    return true;
}

void obs_module_unload(void)
{
    vexo::obs_bridge::log_module(vexo::obs_bridge::LogLevel::Info, "unloading");
    vexo::obs_bridge::save_plugin_settings();
    vexo::obs_bridge::release_plugin_settings();
}
