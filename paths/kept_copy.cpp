#include "paths/kept_copy.h"

#include "paths/atomic_file.h"
#include "paths/paths.h"
#include "paths/warning_log.h"

#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace vexo::paths {

namespace fs = std::filesystem;

namespace {

// One spelling per file, so that "a/./f" and "a/f" share their lock and their copy.
fs::path key_of(const fs::path& target)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(target, ec);
    return ec ? target : absolute.lexically_normal();
}

// One lock per file name, so that two threads never put one copy back twice, and a write of
// one file never waits for another file's put-back.
class NameLock {
public:
    explicit NameLock(const fs::path& name)
    {
        {
            const std::lock_guard guard(table_mutex());
            entry_ = table().try_emplace(key_of(name)).first;
            ++entry_->second.users;
        }
        entry_->second.mutex.lock();
    }
    ~NameLock()
    {
        entry_->second.mutex.unlock();
        const std::lock_guard guard(table_mutex());
        if (--entry_->second.users == 0)
            table().erase(entry_);
    }
    NameLock(const NameLock&) = delete;
    NameLock& operator=(const NameLock&) = delete;

private:
    struct Entry {
        std::mutex mutex;
        int users = 0;
    };
    static std::mutex& table_mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::map<fs::path, Entry>& table()
    {
        static std::map<fs::path, Entry> entries;
        return entries;
    }

    std::map<fs::path, Entry>::iterator entry_;
};

// Kept copies that could not be given their kept name, by target: only this process finds
// them. Each entry changes under its target's NameLock; the map itself under this mutex.
std::mutex& unnamed_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<fs::path, fs::path>& unnamed_copies()
{
    static std::map<fs::path, fs::path> copies;
    return copies;
}

std::optional<fs::path> unnamed_copy(const fs::path& target)
{
    const std::lock_guard guard(unnamed_mutex());
    const auto found = unnamed_copies().find(key_of(target));
    if (found == unnamed_copies().end())
        return std::nullopt;
    return found->second;
}

void set_unnamed_copy(const fs::path& target, const std::optional<fs::path>& copy)
{
    const std::lock_guard guard(unnamed_mutex());
    if (copy)
        unnamed_copies()[key_of(target)] = *copy;
    else
        unnamed_copies().erase(key_of(target));
}

WarningLog& warning_log()
{
    static WarningLog log;
    return log;
}

std::function<void()>& before_put_back()
{
    static std::function<void()> pause;
    return pause;
}

bool is_file(const fs::path& file)
{
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(file, ec));
}

// Something stands at `file` (a status that cannot be read counts as nothing).
bool stands(const fs::path& file)
{
    std::error_code ec;
    return fs::exists(fs::status(file, ec)) && !ec;
}

void remove_file(const fs::path& file)
{
    std::error_code ec;
    fs::remove(file, ec);
}

// The copies of `target` there are, the newer first: its kept name and this process's own.
std::pair<std::optional<fs::path>, std::optional<fs::path>> copies_of(const fs::path& target)
{
    std::optional<fs::path> kept = kept_copy::kept_name(target);
    if (!is_file(*kept))
        kept.reset();
    std::optional<fs::path> unnamed = unnamed_copy(target);
    if (unnamed && !is_file(*unnamed)) {
        set_unnamed_copy(target, std::nullopt);
        unnamed.reset();
    }
    if (!kept || !unnamed)
        return {kept ? kept : unnamed, std::nullopt};
    std::error_code kept_ec, unnamed_ec;
    const auto kept_time = fs::last_write_time(*kept, kept_ec);
    const auto unnamed_time = fs::last_write_time(*unnamed, unnamed_ec);
    // This process's own copy exists only because it could not replace the named one.
    if (!unnamed_ec && (kept_ec || unnamed_time >= kept_time))
        return {unnamed, kept};
    return {kept, unnamed};
}

void forget_copy(const fs::path& target, const fs::path& copy)
{
    if (unnamed_copy(target) == copy)
        set_unnamed_copy(target, std::nullopt);
}

// Takes the kept copy of `target` away once `target` stands. It is claimed under a name of its
// own first and only then looked at: a copy that another process keeps meanwhile (its replace
// took `target` away again) is never the one removed.
void discard_kept(const fs::path& target)
{
    const fs::path kept = kept_copy::kept_name(target);
    fs::path claimed = kept;
    claimed += unique_temp_part();
    std::error_code ec;
    if (!platform::move_file_replace(kept, claimed, ec, platform::BusyWait({}, 0))) {
        if (ec == std::errc::filename_too_long)
            remove_file(kept);
        return;  // gone already, or held: the next write tries again
    }
    if (stands(target)) {
        remove_file(claimed);
        return;
    }
    // The file went again: the copy may be all there is of it, unless a newer one was kept.
    if (!platform::rename_no_replace(claimed, kept, ec, platform::BusyWait({}, 0))) {
        if (ec == std::errc::file_exists)
            remove_file(claimed);
        else
            set_unnamed_copy(target, claimed);
    }
}

void remove_copy(const fs::path& target, const fs::path& copy)
{
    if (copy == kept_copy::kept_name(target)) {
        discard_kept(target);
        return;
    }
    remove_file(copy);
    forget_copy(target, copy);
}

// With the target's NameLock held. The file to read for `target`: `target` itself, or a
// kept copy that could not be put in its place.
fs::path settle(const fs::path& target)
{
    std::error_code ec;
    const fs::file_status status = fs::status(target, ec);
    if (!ec)
        return target;  // whatever is there counts: it is newer than any copy
    const auto [newest, older] = copies_of(target);
    if (!newest)
        return target;
    if (status.type() == fs::file_type::not_found) {
        // A copy: the pause may take itself away.
        if (const std::function<void()> pause = before_put_back())
            pause();
        if (platform::rename_no_replace(*newest, target, ec, busy_wait_here())) {
            warning_log()(path_to_utf8(*newest) + " put back as " + path_to_utf8(target));
            forget_copy(target, *newest);
            if (older)
                remove_copy(target, *older);
            return target;
        }
        if (ec == std::errc::file_exists) {
            // Another process wrote the file meanwhile: what stands there is newer.
            remove_copy(target, *newest);
            if (older)
                remove_copy(target, *older);
            return target;
        }
    }
    if (stands(target))
        return target;
    return *newest;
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
    const NameLock lock(*target);
    const fs::path read_from = settle(*target);
    return read_from == *target ? path : read_from;
}

void remove_kept_copies(const fs::path& path)
{
    const fs::path target = link_target(path).value_or(path);
    const NameLock lock(target);
    const auto [newest, older] = copies_of(target);
    for (const std::optional<fs::path>& copy : {newest, older})
        if (copy) {
            remove_file(*copy);
            forget_copy(target, *copy);
        }
}

namespace kept_copy {

fs::path kept_name(const fs::path& target)
{
    fs::path kept = target;
    kept += ".kept";
    return kept;
}

void settle_before_write(const fs::path& target)
{
    const NameLock lock(target);
    settle(target);
}

void keep(const fs::path& target, const fs::path& temp, const platform::BusyWait& wait)
{
    const NameLock lock(target);
    fs::path kept = kept_name(target);
    const std::optional<fs::path> earlier = unnamed_copy(target);
    std::error_code ec;
    // Any kept copy already there is older: this content replaces it.
    if (platform::move_file_replace(temp, kept, ec, wait)) {
        if (earlier)
            remove_copy(target, *earlier);
    } else {
        if (earlier)
            remove_file(*earlier);
        set_unnamed_copy(target, temp);
        kept = temp;
    }
    warning_log()(
        path_to_utf8(target) +
        " was taken away, and its new content could not take its name: the content is kept "
        "as " +
        path_to_utf8(kept) + " until the file is next read or written");
}

void drop_stale(const fs::path& target)
{
    const NameLock lock(target);
    if (!stands(target))
        return;
    const auto [newest, older] = copies_of(target);
    for (const std::optional<fs::path>& copy : {newest, older})
        if (copy)
            remove_copy(target, *copy);
}

void set_before_put_back(std::function<void()> pause)
{
    before_put_back() = std::move(pause);
}

}  // namespace kept_copy

}  // namespace vexo::paths
