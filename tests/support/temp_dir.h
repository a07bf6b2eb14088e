// Throw-away folders and environment overrides for tests.
#pragma once

#include <QTemporaryDir>

#include <filesystem>
#include <optional>
#include <string>

namespace vexo::test {

// A fresh folder removed at scope end.
class TempDir {
public:
    TempDir();
    std::filesystem::path path() const;
    std::filesystem::path operator/(const std::string& name) const { return path() / name; }

private:
    QTemporaryDir dir_;
};

// Sets (or unsets, with nullopt) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Makes `dir` (created when missing) the current folder for one scope.
class ScopedCurrentDir {
public:
    explicit ScopedCurrentDir(const std::filesystem::path& dir);
    ~ScopedCurrentDir();
    ScopedCurrentDir(const ScopedCurrentDir&) = delete;
    ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

private:
    std::filesystem::path old_;
};

// Writes a file (creating parent folders) and returns its path.
std::filesystem::path write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

// A tmpfs of `size_kib` mounted at a fresh folder, for full-disk tests; unmounted at scope
// end. ok() is false where mounting is not allowed (not root, no mount namespace rights).
class SmallTmpfs {
public:
    explicit SmallTmpfs(int size_kib);
    ~SmallTmpfs();
    bool ok() const { return mounted_; }
    std::filesystem::path path() const { return dir_.path(); }
    // Fills the remaining space with a ballast file.
    void fill();

private:
    TempDir dir_;
    bool mounted_ = false;
};

}  // namespace vexo::test
