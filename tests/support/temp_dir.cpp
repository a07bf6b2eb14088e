/*
 * Test helpers for scratch folders, environment variables, the current folder and small file reads
 * and writes. TempDir creates a uniquely named folder and removes it, with everything inside, at
 * destruction. ScopedEnv and ScopedCurrentDir record the old value in their constructor and put it
 * back in their destructor, so nested scopes unwind in reverse order.
 */
#include "temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace vexo::test {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base)
{
    // 48 random bits written as 12 hex digits, e.g. vexo-test-00a1b2c3d4e5.
    std::mt19937_64 random(std::random_device{}());
    // A name someone else already took is simply passed by.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        char name[32];
        std::snprintf(name, sizeof name, "vexo-test-%012llx",
                      static_cast<unsigned long long>(random() & 0xffffffffffffULL));
        std::error_code ec;
        if (std::filesystem::create_directory(base / name, ec))
            path_ = base / name;
    }
}

TempDir::~TempDir()
{
    std::error_code ec;
    // An empty path_ is skipped, so a failed construction never removes anything.
    if (!path_.empty())
        std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::path() const
{
    return path_;
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name))
{
    // An unset variable leaves old_ empty, so the destructor unsets it again rather than setting
    // an empty value.
    if (const char* old = std::getenv(name_.c_str()))
        old_ = old;
    set_env(name_, value);
}

ScopedEnv::~ScopedEnv()
{
    set_env(name_, old_);
}

ScopedCurrentDir::ScopedCurrentDir(const std::filesystem::path& dir)
    : old_(std::filesystem::current_path())
{
    // The old folder was saved in the initializer list, before this folder is created and entered;
    // both calls throw on failure.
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
    // trunc replaces any earlier content; write errors are not reported.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return path;
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    // A missing file reads as an empty string.
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> file_names(const std::filesystem::path& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code form makes an unreadable folder give no names instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::filesystem::path wait_for_file(const std::filesystem::path& dir, const std::string& name_end,
                                    int timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The folder is checked at least once, even with a timeout of 0, then about every millisecond
    // until the deadline.
    do {
        // Names come sorted, so among several matches the alphabetically first wins.
        for (const std::string& name : file_names(dir))
            if (name.size() >= name_end.size() &&
                name.compare(name.size() - name_end.size(), name_end.size(), name_end) == 0)
                return dir / name;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return {};
}

}  // namespace vexo::test
