#include "platform/platform.h"

#include "platform/linux/fd_write.h"
#include "platform/linux/replace_flush.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace vexo::platform {

namespace {

// Copies `from` into a temporary file beside `to`, flushes it and renames it
// over `to`. The temporary file is removed on any failure.
bool copy_then_rename(const std::filesystem::path& from, const std::filesystem::path& to,
                      std::error_code& ec, const std::stop_token& stop)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    struct stat st {};
    ::fstat(in, &st);
    std::filesystem::path tmp = to;
    tmp += ".vexo-move.tmp";
    int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        ec.assign(errno, std::generic_category());
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        // A clip-sized copy may take minutes: a stop ends it, the source staying.
        if (stop.stop_requested()) {
            ok = false;
            errno = ECANCELED;
            break;
        }
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && !write_all(out, buffer, static_cast<size_t>(n)))) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
    }
    if (ok && flush_before_replace(out) != 0)
        ok = false;
    // A clip's flush may take seconds: a stop that came meanwhile still ends the move.
    if (ok && stop.stop_requested()) {
        ok = false;
        errno = ECANCELED;
    }
    int saved = errno;
    if (::close(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    ::close(in);
    if (ok && ::rename(tmp.c_str(), to.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        ec.assign(saved, std::generic_category());
        return false;
    }
    // The copy is complete and in place: only now may the source go.
    ::unlink(from.c_str());
    ec.clear();
    return true;
}

}  // namespace

bool move_file_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec, const BusyWait& wait)
{
    if (::rename(from.c_str(), to.c_str()) == 0) {
        ec.clear();
        return true;
    }
    if (errno != EXDEV) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    return copy_then_rename(from, to, ec, wait.stop);
}

bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::error_code& ec, const BusyWait&)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        ec.clear();
        return true;
    }
    // A file system without the flag: a hard link never replaces either, and the source's
    // name goes only once the target holds the content.
    if (errno == EINVAL || errno == ENOSYS) {
        if (::link(from.c_str(), to.c_str()) == 0) {
            ::unlink(from.c_str());
            ec.clear();
            return true;
        }
    }
    ec.assign(errno, std::generic_category());
    return false;
}

}  // namespace vexo::platform
