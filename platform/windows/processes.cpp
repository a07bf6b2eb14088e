#include "platform/platform.h"

#include <windows.h>

#include <tlhelp32.h>

#include <string>

namespace vexo::platform {

namespace {

// The full image path in Windows form; empty when the process cannot be opened
// for a limited query (protected, or ended meanwhile) or its name cannot be read.
std::wstring image_path(DWORD pid)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process)
        return {};
    wchar_t buffer[1040];
    DWORD size = static_cast<DWORD>(sizeof buffer / sizeof buffer[0]);
    // Fails with ERROR_INSUFFICIENT_BUFFER for longer paths: no path then.
    const BOOL ok = QueryFullProcessImageNameW(process, 0, buffer, &size);
    CloseHandle(process);
    return ok ? std::wstring(buffer, size) : std::wstring();
}

}  // namespace

std::vector<RunningProcess> running_processes()
{
    std::vector<RunningProcess> result;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return result;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        // The idle process and the system process have no image to name.
        if (entry.th32ProcessID == 0 || entry.th32ProcessID == 4)
            continue;
        std::wstring path = image_path(entry.th32ProcessID);
        if (path.empty())
            continue;
        result.push_back({std::filesystem::path(entry.szExeFile), std::filesystem::path(path)});
    }
    CloseHandle(snapshot);
    return result;
}

std::string executable_file_filter()
{
    return "Executable (*.exe)";
}

}  // namespace vexo::platform
