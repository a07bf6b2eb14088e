// The Linux side of the test support: environment, mounts, file-system facts and the flush
// before a rename.
#include "platform/linux/replace_flush.h"
#include "support/final_flush.h"
#include "support/temp_dir.h"
#include "support/volumes.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

namespace vexo::test {

void set_env(const std::string& name, const std::optional<std::string>& value)
{
    // Overwrite flag 1 replaces an existing value; nullopt removes the variable.
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

SmallTmpfs::SmallTmpfs(int size_kib)
{
    // The size is in KiB: 1024 gives "size=1024k", a 1 MiB filesystem.
    const std::string options = "size=" + std::to_string(size_kib) + "k";
    // Mounts over the TempDir's own folder; a refused mount just leaves ok() false.
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallTmpfs::~SmallTmpfs()
{
    // MNT_DETACH unmounts even with files still open; this body runs before dir_ is destroyed and
    // removes the folder.
    if (mounted_)
        ::umount2(dir_.path().c_str(), MNT_DETACH);
}

void SmallTmpfs::fill()
{
    int fd = ::open((path() / "ballast").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    // Each loop ends when write returns 0 or -1, as on a full filesystem; partial writes keep it
    // going.
    std::vector<char> block(4096, 'x');
    // Big blocks first, then single bytes into the last partial page.
    for (size_t size : {block.size(), size_t{1}})
        while (::write(fd, block.data(), size) > 0) {
        }
    ::close(fd);
}

void SmallTmpfs::free()
{
    std::error_code ec;
    // Removes both ballast names; a missing file is ignored.
    for (const char* name : {"ballast", "ballast-N"})
        std::filesystem::remove(path() / name, ec);
}

bool SmallTmpfs::set_read_only(bool read_only)
{
    // Remounting without MS_RDONLY makes the filesystem writable again.
    const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
    return mounted_ && ::mount("tmpfs", dir_.path().c_str(), "tmpfs", flags, nullptr) == 0;
}

void SmallTmpfs::fill_leaving(uint64_t free_bytes)
{
    const std::filesystem::path ballast = path() / "ballast-N";
    std::error_code ec;
    // The earlier ballast goes first so the free space measured below includes its bytes.
    std::filesystem::remove(ballast, ec);
    struct statvfs fs {};
    if (::statvfs(path().c_str(), &fs) != 0)
        return;
    // Space free for ordinary writers: 200 available blocks of 4096 bytes give 819200.
    const uint64_t available = uint64_t{fs.f_bavail} * fs.f_frsize;
    // Asking to leave more than is free writes nothing.
    uint64_t left = available > free_bytes ? available - free_bytes : 0;
    int fd = ::open(ballast.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    std::vector<char> block(1 << 16, 'x');
    while (left > 0) {
        // At most 64 KiB per write; a write that fails or writes nothing ends the loop early.
        const ssize_t n = ::write(fd, block.data(), std::min<uint64_t>(left, block.size()));
        if (n <= 0)
            break;
        left -= static_cast<uint64_t>(n);
    }
    ::close(fd);
}

ScopedReadOnlyFolder::ScopedReadOnlyFolder(std::filesystem::path folder)
    : folder_(std::move(folder))
{
    // Binding the folder onto itself makes a separate mount point that can be remounted read-only
    // without touching the rest of its filesystem.
    bound_ = ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    // A bind mount takes the read-only flag only on a remount, hence the second call.
    read_only_ = bound_ && ::mount(nullptr, folder_.c_str(), nullptr,
                                   MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

ScopedReadOnlyFolder::~ScopedReadOnlyFolder()
{
    // Runs whenever the bind succeeded, even if the read-only remount did not.
    if (bound_)
        ::umount2(folder_.c_str(), MNT_DETACH);
}

OtherVolume::OtherVolume()
{
    // A tmpfs is a filesystem of its own, so paths inside it lie on another volume than the
    // system's temporary folder.
    auto tmpfs = std::make_shared<SmallTmpfs>(1024);
    if (!tmpfs->ok()) {
        missing_ = "cannot mount a tmpfs here (needs root)";
        return;
    }
    dir_.emplace(tmpfs->path());
    mount_ = std::move(tmpfs);
}

uint64_t allocated_bytes(const std::filesystem::path& path)
{
    struct stat st {};
    // st_blocks counts 512-byte units whatever the filesystem block size, so 8 blocks are 4096
    // bytes on disk.
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_blocks) * 512 : 0;
}

uint64_t file_id(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
}

uint64_t link_count(const std::filesystem::path& path)
{
    std::error_code ec;
    const auto count = std::filesystem::hard_link_count(path, ec);
    // 0 marks an unreadable path, since an existing file has at least one link.
    return ec ? 0 : count;
}

DuringFinalFlush::DuringFinalFlush(std::function<void()> during)
{
    // The hook still ends with fsync on the same descriptor, so the code under test gets the same
    // result as without `during`.
    platform::flush_before_replace = [during = std::move(during)](int fd) {
        during();
        return ::fsync(fd);
    };
}

DuringFinalFlush::~DuringFinalFlush()
{
    // Puts back plain fsync rather than any hook set before.
    platform::flush_before_replace = ::fsync;
}

}  // namespace vexo::test
