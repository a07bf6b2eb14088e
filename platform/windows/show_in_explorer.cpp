#include "platform/platform.h"

#include <windows.h>

#include <string>

namespace vexo::platform {

bool show_in_explorer(const std::filesystem::path& path)
{
    if (path.empty())
        return false;
    // One argument "/select,<path>"; quoted so that Explorer keeps spaces in the path.
    std::wstring command = L"explorer.exe /select,\"" + path.wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                        nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

}  // namespace vexo::platform
