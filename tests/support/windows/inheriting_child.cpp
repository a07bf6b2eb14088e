/*
 * Starts the test executable again as a child carrying a millisecond flag. A namespace-scope
 * initializer sees that flag at load, sleeps that long and exits before GoogleTest runs, while the
 * parent keeps the returned handle.
 */
#include "support/windows/inheriting_child.h"

#include <cwchar>
#include <string>

namespace vexo::test {

namespace {

constexpr const wchar_t* kChildFlag = L"--inheriting-child-ms=";

// Run as such a child, the executable waits and ends here, before GoogleTest starts.
[[maybe_unused]] const bool kRunAsChild = [] {
    const wchar_t* flag = std::wcsstr(GetCommandLineW(), kChildFlag);
    if (flag) {
        // The digits after the flag are the lifetime: --inheriting-child-ms=250 sleeps 250 ms.
        Sleep(static_cast<DWORD>(std::wcstoul(flag + std::wcslen(kChildFlag), nullptr, 10)));
        ExitProcess(0);
    }
    return false;
}();

}  // namespace

HANDLE start_inheriting_child(int lifetime_ms)
{
    wchar_t exe[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
    // A length equal to the buffer size means the path was cut short, so no child starts.
    if (length == 0 || length == MAX_PATH * 4)
        return nullptr;
    std::wstring command =
        L"\"" + std::wstring(exe) + L"\" " + kChildFlag + std::to_wstring(lifetime_ms);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(exe, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        return nullptr;
    // Only the process handle is returned, so the thread handle is closed here.
    CloseHandle(process.hThread);
    return process.hProcess;
}

}  // namespace vexo::test
