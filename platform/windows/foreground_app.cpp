/*
 * Finds the executable of the program that owns the foreground window; any failed step (no window,
 * no process id, no limited query, a name too long for MAX_PATH) gives an empty path.
 */
#include "platform/platform.h"

#include <windows.h>

namespace vexo::platform {

std::filesystem::path foreground_executable()
{
    HWND window = GetForegroundWindow();
    if (!window)
        return {};
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == 0)
        return {};
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return {};
    wchar_t buffer[MAX_PATH];
    DWORD size = MAX_PATH;
    // Fails with ERROR_INSUFFICIENT_BUFFER for longer paths: no answer then.
    const BOOL ok = QueryFullProcessImageNameW(process, 0, buffer, &size);
    CloseHandle(process);
    if (!ok)
        return {};
    // `size` now counts the characters written, without the terminating null.
    return std::filesystem::path(std::wstring(buffer, size));
}

}  // namespace vexo::platform
