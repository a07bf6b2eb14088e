/*
 * Picks the per-user data directory on Linux from environment variables, then the home directory,
 * then a temporary directory, and lastly the working directory.
 */
#include "platform/platform.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace vexo::platform {

namespace {

std::filesystem::path env_path(const char* name)
{
    const char* value = std::getenv(name);
    // A variable that is unset or set to an empty string counts as missing.
    return (value && *value) ? std::filesystem::path(value) : std::filesystem::path();
}

std::filesystem::path home_dir()
{
    if (auto home = env_path("HOME"); !home.empty())
        return home;
    // Without HOME, the password database entry for the real user id supplies the home directory.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return pw->pw_dir;
    return {};
}

}  // namespace

std::filesystem::path user_data_root()
{
    // LOCALAPPDATA first so tests (and Wine-like setups) can point it anywhere.
    for (const char* name : {"LOCALAPPDATA", "XDG_DATA_HOME"})
        if (auto p = env_path(name); !p.empty())
            return p;
    if (auto home = home_dir(); !home.empty())
        return home / ".local" / "share";
    for (const char* name : {"TEMP", "TMPDIR"})
        if (auto p = env_path(name); !p.empty())
            return p;
    // A relative path, so it resolves against the current working directory.
    return ".";
}

}  // namespace vexo::platform
