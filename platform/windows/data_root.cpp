/*
 * Picks the per-user data root on Windows: LOCALAPPDATA from the environment, then the shell's
 * Local AppData known folder, then TEMP, and "." when all three come back empty.
 */
#include "platform/platform.h"

// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
// clang-format on

#include <string>

namespace vexo::platform {

namespace {

std::wstring env_wide(const wchar_t* name)
{
    // With no buffer the call returns the size needed, terminator included; 0 means unset or
    // empty.
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    DWORD written = GetEnvironmentVariableW(name, value.data(), size);
    // The filling call returns the length without the terminator, so this drops the trailing null.
    value.resize(written);
    return value;
}

// The folder the variable normally names; it exists without the environment.
std::wstring local_app_data_folder()
{
    PWSTR folder = nullptr;
    std::wstring result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder)))
        result = folder;
    // Freed whether or not the lookup succeeded.
    CoTaskMemFree(folder);
    return result;
}

}  // namespace

std::filesystem::path user_data_root()
{
    if (auto value = env_wide(L"LOCALAPPDATA"); !value.empty())
        return std::filesystem::path(value);
    if (auto folder = local_app_data_folder(); !folder.empty())
        return std::filesystem::path(folder);
    if (auto value = env_wide(L"TEMP"); !value.empty())
        return std::filesystem::path(value);
    return ".";
}

}  // namespace vexo::platform
