#include "temp_dir.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace vexo::test {

TempDir::TempDir() : dir_(QDir::tempPath() + "/vexo-test-XXXXXX") {}

// Qt removes by name as text, which misses Linux names that are not UTF-8.
TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path(), ec);
}

std::filesystem::path TempDir::path() const
{
    return std::filesystem::path(dir_.path().toStdString());
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name))
{
    if (const char* old = std::getenv(name_.c_str()))
        old_ = old;
    if (value)
        setenv(name_.c_str(), value->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (old_)
        setenv(name_.c_str(), old_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

ScopedCurrentDir::ScopedCurrentDir(const std::filesystem::path& dir)
    : old_(std::filesystem::current_path())
{
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir()
{
    std::filesystem::current_path(old_);
}

std::filesystem::path write_file(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return path;
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> file_names(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string file_digest(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex().toStdString();
}

std::filesystem::path wait_for_file(const std::filesystem::path& dir, const std::string& name_end,
                                    int timeout_ms)
{
    const QDeadlineTimer deadline(timeout_ms);
    do {
        for (const std::string& name : file_names(dir))
            if (name.size() >= name_end.size() &&
                name.compare(name.size() - name_end.size(), name_end.size(), name_end) == 0)
                return dir / name;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (!deadline.hasExpired());
    return {};
}

SmallTmpfs::SmallTmpfs(int size_kib)
{
    const std::string options = "size=" + std::to_string(size_kib) + "k";
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallTmpfs::~SmallTmpfs()
{
    if (mounted_)
        ::umount2(dir_.path().c_str(), MNT_DETACH);
}

void SmallTmpfs::fill()
{
    int fd = ::open((path() / "ballast").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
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
    for (const char* name : {"ballast", "ballast-N"})
        std::filesystem::remove(path() / name, ec);
}

bool SmallTmpfs::set_read_only(bool read_only)
{
    const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
    return mounted_ && ::mount("tmpfs", dir_.path().c_str(), "tmpfs", flags, nullptr) == 0;
}

void SmallTmpfs::fill_leaving(uint64_t free_bytes)
{
    const std::filesystem::path ballast = path() / "ballast-N";
    std::error_code ec;
    std::filesystem::remove(ballast, ec);
    struct statvfs fs {};
    if (::statvfs(path().c_str(), &fs) != 0)
        return;
    const uint64_t available = uint64_t{fs.f_bavail} * fs.f_frsize;
    uint64_t left = available > free_bytes ? available - free_bytes : 0;
    int fd = ::open(ballast.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return;
    std::vector<char> block(1 << 16, 'x');
    while (left > 0) {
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
    bound_ = ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    read_only_ = bound_ && ::mount(nullptr, folder_.c_str(), nullptr,
                                   MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

ScopedReadOnlyFolder::~ScopedReadOnlyFolder()
{
    if (bound_)
        ::umount2(folder_.c_str(), MNT_DETACH);
}

}  // namespace vexo::test
