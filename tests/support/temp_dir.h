// Throw-away folders and environment overrides for tests, on Linux and Windows alike
// (what needs more than one of them says so).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vexo::test {

// A fresh folder removed at scope end.
class TempDir {
public:
    TempDir();
    // A fresh folder inside `parent` instead of the system's temporary folder.
    explicit TempDir(const std::filesystem::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path path() const;
    std::filesystem::path operator/(const std::string& name) const { return path() / name; }

private:
    std::filesystem::path path_;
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
// Names of the entries of a folder, sorted; empty when it cannot be read.
std::vector<std::string> file_names(const std::filesystem::path& dir);
// A digest of the file's bytes in hexadecimal, read in blocks: large files compared without
// holding them. Qt build only.
std::string file_digest(const std::filesystem::path& path);
// The first entry of `dir` whose name ends with `name_end`, waiting up to `timeout_ms` for one
// to appear; empty when none did.
std::filesystem::path wait_for_file(const std::filesystem::path& dir, const std::string& name_end,
                                    int timeout_ms = 60000);

// Sets (or removes, with nullopt) a variable of the process's environment, where both the C
// library and the system read it.
void set_env(const std::string& name, const std::optional<std::string>& value);

// A number for the file itself rather than its name (its inode; Linux only): a rename over the
// path changes it, an untouched file keeps it. 0 when it cannot be read.
uint64_t file_id(const std::filesystem::path& path);

// A tmpfs of `size_kib` mounted at a fresh folder, for full-disk tests (Linux only); unmounted
// at scope end. ok() is false where mounting is not allowed (not root, no mount namespace rights).
class SmallTmpfs {
public:
    explicit SmallTmpfs(int size_kib);
    ~SmallTmpfs();
    bool ok() const { return mounted_; }
    std::filesystem::path path() const { return dir_.path(); }
    // Fills the remaining space with a ballast file.
    void fill();
    // Removes the ballast files again.
    void free();
    // Mounts it again read-only (or writable), for writes that cannot even start.
    bool set_read_only(bool read_only);
    // Fills all but `free_bytes` (rounded down to whole pages) with a ballast file of its
    // own ("ballast-N"), replacing an earlier one.
    void fill_leaving(uint64_t free_bytes);

private:
    TempDir dir_;
    bool mounted_ = false;
};

// Makes a folder read-only for one scope by mounting it over itself read-only (Linux only),
// for writes that must fail (file permissions do not stop root). ok() is false where mounting is
// not allowed.
class ScopedReadOnlyFolder {
public:
    explicit ScopedReadOnlyFolder(std::filesystem::path folder);
    ~ScopedReadOnlyFolder();
    ScopedReadOnlyFolder(const ScopedReadOnlyFolder&) = delete;
    ScopedReadOnlyFolder& operator=(const ScopedReadOnlyFolder&) = delete;
    bool ok() const { return read_only_; }

private:
    std::filesystem::path folder_;
    bool bound_ = false;
    bool read_only_ = false;
};

}  // namespace vexo::test
