// A throw-away per-user data folder for account tests, with or without the desktop's
// Secret Service.
#pragma once

#include "support/temp_dir.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vexo::test {

class AccountSandbox {
public:
    enum class Keyring { none, session };
    explicit AccountSandbox(Keyring keyring = Keyring::none)
        : root_env_("LOCALAPPDATA", root_.path().string()),
          // A bus address that answers nothing: libsecret finds no Secret Service.
          bus_env_("DBUS_SESSION_BUS_ADDRESS",
                   keyring == Keyring::none
                       ? std::optional<std::string>("unix:path=/nonexistent/vexo-bus")
                       : current_bus())
    {
    }
    std::filesystem::path data_dir() const { return root_.path() / "vexo_clips"; }
    std::filesystem::path auth_file() const { return data_dir() / "clips_auth.json"; }

private:
    static std::optional<std::string> current_bus()
    {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        return bus ? std::optional<std::string>(bus) : std::nullopt;
    }
    TempDir root_;
    ScopedEnv root_env_;
    ScopedEnv bus_env_;
};

}  // namespace vexo::test
