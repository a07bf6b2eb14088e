#include "temp_dir.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace vexo::test {

TempDir::TempDir() : dir_(QDir::tempPath() + "/vexo-test-XXXXXX") {}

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

}  // namespace vexo::test
