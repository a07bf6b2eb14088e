/*
 * Carries out the file_io handle calls with the Win32 file API, passing a HANDLE around as an
 * intptr_t in which -1 means failure. open creates or opens the handle, read, write_all and seek
 * work on it, and close ends it.
 */
#include "platform/file_io.h"

#include "platform/windows/handle_write.h"

#include <windows.h>

namespace vexo::platform::file_io {

namespace {

HANDLE as_handle(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

std::intptr_t open(const std::filesystem::path& path, bool write)
{
    // No security attributes: the handle is not inherited by a child process. Others may
    // read and write beside us; a reader also lets the file be renamed or deleted.
    const DWORD share = write ? FILE_SHARE_READ | FILE_SHARE_WRITE
                              : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE file =
        CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, share, nullptr,
                    write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<std::intptr_t>(file);
}

std::int64_t read(std::intptr_t handle, char* data, std::size_t size)
{
    // ReadFile takes a 32-bit count, so a larger request reads at most 1 GiB now and the caller
    // sees a short count.
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(as_handle(handle), data, chunk, &got, nullptr))
        return -1;
    return got;
}

bool write_all(std::intptr_t handle, const char* data, std::size_t size)
{
    // The handle writer's 0 means every byte was written.
    return platform::write_all(as_handle(handle), data, size) == 0;
}

std::int64_t seek(std::intptr_t handle, std::int64_t offset, Whence whence)
{
    // Any Whence other than begin or current counts from the end.
    const DWORD from = whence == Whence::begin     ? FILE_BEGIN
                       : whence == Whence::current ? FILE_CURRENT
                                                   : FILE_END;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    if (!SetFilePointerEx(as_handle(handle), distance, &position, from))
        return -1;
    // The new position from the start of the file.
    return position.QuadPart;
}

void close(std::intptr_t handle)
{
    CloseHandle(as_handle(handle));
}

}  // namespace vexo::platform::file_io
