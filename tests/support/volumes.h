// File-system facts and a second volume for tests that build for Linux and Windows alike.
#pragma once

#include "temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vexo::test {

// Another volume than the temporary folder's, small enough to fill: a tmpfs mounted for the
// test on Linux (root only); on Windows the drive named by VEXO_TEST_OTHER_VOLUME, which
// scripts/check_windows.sh maps to a small tmpfs.
class OtherVolume {
public:
    OtherVolume();
    ~OtherVolume();
    OtherVolume(const OtherVolume&) = delete;
    OtherVolume& operator=(const OtherVolume&) = delete;

    // Why there is none (for the test's skip message); empty when there is one.
    const std::string& missing() const { return missing_; }
    // A fresh folder on it, removed at scope end.
    std::filesystem::path path() const { return dir_ ? dir_->path() : std::filesystem::path(); }
    // Fills all but `free_bytes` of it with the file "ballast" in path(), replacing an
    // earlier one.
    void fill_leaving(uint64_t free_bytes);

private:
    std::shared_ptr<void> mount_;
    std::optional<TempDir> dir_;
    std::string missing_;
};

// Bytes the file takes on the disk (less than its size where it has holes); 0 on failure.
uint64_t allocated_bytes(const std::filesystem::path& path);

// Names the file has, asked of the file system itself (mingw's std::filesystem always
// answers 1); 0 on failure.
uint64_t link_count(const std::filesystem::path& path);

}  // namespace vexo::test
