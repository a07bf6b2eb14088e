#include "paths/kept_copy.h"

#include "paths/atomic_file.h"
#include "paths/paths.h"
#include "paths/warning_log.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

namespace vexo::paths {

namespace fs = std::filesystem;

namespace {

using NameText = fs::path::string_type;

constexpr std::size_t kUniqueDigits = 12;  // as unique_temp_part makes them
constexpr std::string_view kKeptSuffix = ".kept";

// Renames, scans and the list below change together: two threads never put one copy back twice.
std::mutex& kept_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Kept copies that could not be given their kept name, by target: only this process finds them.
std::multimap<fs::path, fs::path>& unnamed_copies()
{
    static std::multimap<fs::path, fs::path> copies;
    return copies;
}

WarningLog& warning_log()
{
    static WarningLog log;
    return log;
}

// "<target's name>.<12 lower-case hexadecimal digits>.kept"
bool is_kept_name(const NameText& name, const NameText& target_name)
{
    const NameText suffix(kKeptSuffix.begin(), kKeptSuffix.end());
    const std::size_t digits_at = target_name.size() + 1;
    if (name.size() != digits_at + kUniqueDigits + suffix.size() ||
        name.compare(0, target_name.size(), target_name) != 0 || name[target_name.size()] != '.' ||
        name.compare(digits_at + kUniqueDigits, suffix.size(), suffix) != 0)
        return false;
    return std::all_of(name.begin() + digits_at, name.begin() + digits_at + kUniqueDigits,
                       [](auto c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void forget(const fs::path& copy)
{
    std::erase_if(unnamed_copies(), [&](const auto& entry) { return entry.second == copy; });
}

// Every kept copy of `target` still there, newest first.
std::vector<fs::path> kept_copies(const fs::path& target)
{
    std::vector<std::pair<fs::file_time_type, fs::path>> found;
    const auto add = [&](const fs::path& file) {
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(file, ec)))
            return;
        const fs::file_time_type written = fs::last_write_time(file, ec);
        if (!ec)
            found.emplace_back(written, file);
    };
    const auto [first, last] = unnamed_copies().equal_range(target);
    for (auto entry = first; entry != last; ++entry)
        add(entry->second);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::error_code ec;
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec))
        if (is_kept_name(entry->path().filename().native(), target.filename().native()))
            add(entry->path());
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<fs::path> copies;
    for (auto& [written, file] : found)
        copies.push_back(std::move(file));
    return copies;
}

void remove_copies(const std::vector<fs::path>& copies)
{
    for (const fs::path& copy : copies) {
        std::error_code ec;
        fs::remove(copy, ec);
        forget(copy);
    }
}

struct Settled {
    fs::path read_from;
    std::vector<fs::path> left;  // kept copies still there
};

// With the mutex held.
Settled settle(const fs::path& target)
{
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (!ec)
        return {target, {}};  // whatever is there counts, as it did before
    std::vector<fs::path> copies = kept_copies(target);
    if (copies.empty())
        return {target, {}};
    if (status.type() == fs::file_type::not_found) {
        fs::rename(copies.front(), target, ec);
        if (!ec) {
            warning_log()(path_to_utf8(copies.front()) + " put back as " + path_to_utf8(target));
            forget(copies.front());
            // Older content of the same file: the newest one replaced it.
            remove_copies({copies.begin() + 1, copies.end()});
            return {target, {}};
        }
    }
    // Another process may have put it back meanwhile.
    if (fs::exists(fs::status(target, ec)) && !ec)
        return {target, kept_copies(target)};
    return {copies.front(), std::move(copies)};
}

}  // namespace

void set_warning_log(std::function<void(const std::string&)> log)
{
    warning_log().set(std::move(log));
}

fs::path file_to_read(const fs::path& path)
{
    const std::optional<fs::path> target = link_target(path);
    if (!target)
        return path;
    const std::lock_guard lock(kept_mutex());
    const Settled settled = settle(*target);
    return settled.read_from == *target ? path : settled.read_from;
}

void remove_kept_copies(const fs::path& path)
{
    const fs::path target = link_target(path).value_or(path);
    const std::lock_guard lock(kept_mutex());
    remove_copies(kept_copies(target));
}

namespace kept_copy {

std::vector<fs::path> settle_before_write(const fs::path& target)
{
    const std::lock_guard lock(kept_mutex());
    return settle(target).left;
}

void keep(const fs::path& target, const fs::path& temp)
{
    const std::lock_guard lock(kept_mutex());
    fs::path kept = target;
    kept += unique_temp_part();
    kept += kKeptSuffix;
    std::error_code ec;
    // A name already taken (never ours) is not replaced.
    if (fs::symlink_status(kept, ec).type() == fs::file_type::not_found)
        fs::rename(temp, kept, ec);
    else
        ec = std::make_error_code(std::errc::file_exists);
    if (ec) {
        unnamed_copies().emplace(target, temp);
        kept = temp;
    }
    warning_log()(
        path_to_utf8(target) +
        " was taken away, and its new content could not take its name: the content is kept "
        "as " +
        path_to_utf8(kept) + " until the file is next read or written");
}

void remove(const std::vector<fs::path>& copies)
{
    const std::lock_guard lock(kept_mutex());
    remove_copies(copies);
}

}  // namespace kept_copy

}  // namespace vexo::paths
