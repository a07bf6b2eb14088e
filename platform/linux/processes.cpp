#include "platform/platform.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace vexo::platform {

namespace {

bool all_digits(const char* name)
{
    if (!*name)
        return false;
    for (; *name; ++name) {
        if (*name < '0' || *name > '9')
            return false;
    }
    return true;
}

// The kernel's mark on the link of an image that no longer exists under its
// path (replaced by an update, or a memory-only file): that path names nothing.
bool image_gone(const std::string& target)
{
    constexpr std::string_view kMark = " (deleted)";
    struct stat st {};
    return target.size() > kMark.size() &&
           target.compare(target.size() - kMark.size(), kMark.size(), kMark) == 0 &&
           ::stat(target.c_str(), &st) != 0;
}

// The target of /proc/PID/exe; empty for kernel threads, processes of other
// users (without the right to trace them), processes that ended meanwhile and
// images that are gone.
std::string image_path(const char* pid)
{
    const std::string link = std::string("/proc/") + pid + "/exe";
    std::string buffer(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            return image_gone(buffer) ? std::string() : buffer;
        }
        buffer.resize(buffer.size() * 2);  // possibly cut short: ask again with more room
    }
}

struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::vector<RunningProcess> running_processes()
{
    std::vector<RunningProcess> result;
    std::unique_ptr<DIR, CloseDir> proc(::opendir("/proc"));
    if (!proc)
        return result;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (!all_digits(entry->d_name))
            continue;
        std::filesystem::path path(image_path(entry->d_name));
        if (path.empty())
            continue;
        // /proc/PID/comm is cut to 15 bytes; the image's own file name is not.
        std::filesystem::path name = path.filename();
        result.push_back({std::move(name), std::move(path)});
    }
    return result;
}

std::string executable_file_filter()
{
    return "All files (*)";
}

}  // namespace vexo::platform
