// The Windows side of the test support: environment, the second volume, file-system facts and
// the flush before a rename.
#include "platform/windows/system_calls.h"
#include "support/clip_fixture.h"
#include "support/final_flush.h"
#include "support/temp_dir.h"
#include "support/volumes.h"

#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

namespace vexo::test {

namespace {

// Converts in two passes: the first call, with no buffer, returns the length in wchar_t units, and
// the second fills a string of that length.
std::wstring wide(const std::string& utf8)
{
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
    return text;
}

// Set by DuringFinalFlush and called by flush_after_step, so it must hold a callable whenever
// flush_file_call points at flush_after_step.
std::function<void()> g_during_flush;

// Stands in for FlushFileBuffers: runs the test's step first, then flushes for real and returns
// that result.
BOOL WINAPI flush_after_step(HANDLE file)
{
    g_during_flush();
    return FlushFileBuffers(file);
}

}  // namespace

// The C library keeps its own copy of the environment: the product reads the system's.
void set_env(const std::string& name, const std::optional<std::string>& value)
{
    // An empty value removes the variable from the C library's copy, as nullptr does below for the
    // system's.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
    SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

OtherVolume::OtherVolume()
{
    const char* root = std::getenv("VEXO_TEST_OTHER_VOLUME");
    // An unset or empty variable leaves dir_ empty, so path() is empty and missing() gives the
    // skip reason.
    if (!root || !*root) {
        missing_ =
            "no second volume: VEXO_TEST_OTHER_VOLUME names none (scripts/check_windows.sh "
            "maps a small tmpfs to a drive)";
        return;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) {
        missing_ = std::string("the second volume ") + root + " is not there";
        return;
    }
    dir_.emplace(root);
    if (dir_->path().empty())
        missing_ = std::string("no folder can be made on ") + root;
}

Fixture put_index_last_clip(const std::filesystem::path& path, std::string& why)
{
    const char* clip = std::getenv("VEXO_TEST_CLIP");
    if (!clip || !*clip) {
        why = "no clip: VEXO_TEST_CLIP names none (scripts/check_windows.sh makes one)";
        return Fixture::missing;
    }
    std::error_code ec;
    // copy_file refuses an existing target by default, so a clip already at path reports failed
    // with its error text.
    if (std::filesystem::copy_file(clip, path, ec))
        return Fixture::made;
    why = std::string("cannot copy ") + clip + ": " + ec.message();
    return Fixture::failed;
}

uint64_t allocated_bytes(const std::filesystem::path& path)
{
    DWORD high = 0;
    const DWORD low = GetCompressedFileSizeW(path.c_str(), &high);
    // INVALID_FILE_SIZE is also a valid low word, so only a set last error marks a failure.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return 0;
    return (uint64_t{high} << 32) | low;
}

uint64_t link_count(const std::filesystem::path& path)
{
    // FILE_FLAG_BACKUP_SEMANTICS lets the open succeed on folders too, and zero access rights are
    // enough to read the file's information.
    HANDLE file =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL ok = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    return ok ? info.nNumberOfLinks : 0;
}

DuringFinalFlush::DuringFinalFlush(std::function<void()> during)
{
    g_during_flush = std::move(during);
    // The hook is stored before the pointer is switched, and the destructor restores
    // FlushFileBuffers before clearing it.
    platform::flush_file_call = flush_after_step;
}

DuringFinalFlush::~DuringFinalFlush()
{
    platform::flush_file_call = FlushFileBuffers;
    g_during_flush = nullptr;
}

}  // namespace vexo::test
