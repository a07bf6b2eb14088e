// The few calls on an open file that the stream buffer of open_file_buffer is built on, one
// implementation per system. A handle is a file descriptor or a HANDLE; -1 is none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace vexo::platform::file_io {

enum class Whence { begin, current, end };

// Opens `path` so that no child process inherits the handle: for reading (an existing file)
// or for writing (created or emptied). -1 on failure.
std::intptr_t open(const std::filesystem::path& path, bool write);
// Up to `size` bytes at the file position: the count, 0 at the end of the file, -1 on a
// failure.
std::int64_t read(std::intptr_t handle, char* data, std::size_t size);
// All `size` bytes, or false: a write that stops short is a failure.
bool write_all(std::intptr_t handle, const char* data, std::size_t size);
// Moves the file position; the new position, or -1.
std::int64_t seek(std::intptr_t handle, std::int64_t offset, Whence whence);
void close(std::intptr_t handle);

}  // namespace vexo::platform::file_io
