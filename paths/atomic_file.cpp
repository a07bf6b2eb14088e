/*
 * Replaces a file's whole content through a fresh temporary name beside the end of its link chain,
 * retrying with a new name only when a name is already taken. kept_copy settles the target before
 * each write, drops stale copies after success, and keeps content that a half-done replace left
 * only in the temporary file. A process-wide seam can stand in for the platform's replace call.
 */
#include "paths/atomic_file.h"

#include "paths/kept_copy.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

namespace vexo::paths {

namespace fs = std::filesystem;

// Another writer's file may hold a name; a few fresh ones are tried.
constexpr int kAttempts = 8;

namespace {

ReplaceContents& replace_contents()
{
    // Empty until set_replace_contents is called; an empty function makes write_file_atomic call
    // the platform directly.
    static ReplaceContents replace;
    return replace;
}

}  // namespace

platform::BusyWait busy_wait_here()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // Without a QCoreApplication, no thread counts as the UI thread.
    const bool ui_thread = app && QThread::currentThread() == app->thread();
    return {{}, ui_thread ? platform::busy_wait_ui_ms : platform::busy_wait_ms};
}

void set_replace_contents(ReplaceContents replace)
{
    replace_contents() = std::move(replace);
}

std::optional<fs::path> link_target(const fs::path& path)
{
    constexpr int kMaxLinks = 40;  // as the Linux kernel allows
    fs::path current = path;
    // At most 41 links are read before giving up, which also ends a chain that loops back on
    // itself.
    for (int links = 0; links <= kMaxLinks; ++links) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(current, ec)))
            return current;
        const fs::path next = fs::read_symlink(current, ec);
        if (ec)
            return std::nullopt;
        // A relative link is resolved against the folder that holds the link itself.
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return std::nullopt;
}

std::string unique_temp_part()
{
    // Seeded once per thread, so threads never share one engine's state.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    const uint64_t value = engine();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text = ".";
    // Takes the low 48 bits, lowest four first, giving "." plus 12 digits.
    for (int digit = 0; digit < 12; ++digit)
        text += kHex[(value >> (4 * digit)) & 0xF];
    return text;
}

std::filesystem::path temp_name_beside(const std::filesystem::path& file, const std::string& suffix)
{
    fs::path name = file.stem();
    name += unique_temp_part() + suffix;
    return file.parent_path() / name;
}

std::optional<std::filesystem::path> create_temp_beside(const std::filesystem::path& file,
                                                        const std::string& suffix)
{
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const fs::path temp = temp_name_beside(file, suffix);
        std::error_code ec;
        if (platform::create_new_file(temp, ec))
            return temp;
        // Only a taken name is worth another try; any other error ends the search.
        if (ec != std::errc::file_exists)
            return std::nullopt;
    }
    return std::nullopt;
}

bool write_file_atomic(const std::filesystem::path& path, const QByteArray& content,
                       const std::string& temp_suffix, platform::FileAccess access,
                       std::error_code* error)
{
    std::error_code ignored;
    // Every failure below is reported through this reference, into the caller's code or a local
    // one that is discarded.
    std::error_code& ec = error ? *error : ignored;
    const std::optional<fs::path> target = link_target(path);
    if (!target) {
        ec = std::make_error_code(std::errc::too_many_symbolic_link_levels);
        return false;
    }
    const std::string_view data(content.constData(), static_cast<size_t>(content.size()));
    const platform::BusyWait wait = busy_wait_here();
    kept_copy::settle_before_write(*target);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        fs::path temp = *target;
        // The whole target name is kept, so "queue.json" gives "queue.json.<12 digits>.tmp",
        // unlike temp_name_beside, which uses the stem.
        temp += unique_temp_part() + temp_suffix;
        const bool replaced =
            replace_contents()
                ? replace_contents()(*target, temp, data, ec, access, wait)
                : platform::replace_file_contents(*target, temp, data, ec, access, wait);
        if (replaced) {
            kept_copy::drop_stale(*target);
            return true;
        }
        if (ec == platform::FileError::only_copy_in_temp)
            kept_copy::keep(*target, temp, wait);
        // Content kept above still ends in false, since its code is not file_exists.
        if (ec != std::errc::file_exists)
            return false;
    }
    return false;
}

}  // namespace vexo::paths
