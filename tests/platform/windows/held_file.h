// Another program's handle on a file, for the Windows file tests.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace vexo::test {

// What the C runtime and most readers allow others: no delete sharing, so the file can be
// neither replaced nor renamed nor deleted while they hold it.
constexpr DWORD kReadersShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A read handle on `path` with the sharing `share`, closed when the object ends or, with
// `release_after_ms`, by a thread of its own that long after it was opened.
class HeldFile {
public:
    HeldFile(const std::filesystem::path& path, DWORD share, int release_after_ms = -1)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr))
    {
        if (release_after_ms >= 0 && ok())
            closer_ = std::jthread([this, release_after_ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(release_after_ms));
                CloseHandle(handle_);
            });
    }
    ~HeldFile()
    {
        if (closer_.joinable())
            closer_.join();
        else if (ok())
            CloseHandle(handle_);
    }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
    std::jthread closer_;
};

}  // namespace vexo::test
