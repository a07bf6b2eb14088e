#include "platform/platform.h"

#include <windows.h>

#include <string>

namespace vexo::platform {

namespace {

std::wstring env_wide(const wchar_t* name)
{
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    DWORD written = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(written);
    return value;
}

}  // namespace

std::filesystem::path user_data_root()
{
    for (const wchar_t* name : {L"LOCALAPPDATA", L"TEMP"})
        if (auto value = env_wide(name); !value.empty())
            return std::filesystem::path(value);
    return ".";
}

}  // namespace vexo::platform
