/*
 * Drives one libmpv handle for the editor's preview. The constructor creates the handle and sets
 * fixed options, then the platform's, then the process-wide extra ones, before initialising it; if
 * creation fails the handle stays null and every method does nothing or returns its fallback.
 * Reads go through helpers that preset the fallback before asking libmpv, and every file name
 * passes through `local_file` before any load. The extra options are read only by the constructor,
 * so `set_extra_options` must come before the player it should affect is created.
 */
#include "editor/ui/mpv_player.h"

#include "media/ffmpeg_file_arg.h"
#include "paths/paths.h"
#include "platform/platform.h"

#include <mpv/client.h>

#include <algorithm>
#include <charconv>
#include <clocale>

namespace vexo::editor {

namespace {

// One function-local list shared by every player in the process, replaced whole by
// `set_extra_options`.
std::vector<std::pair<std::string, std::string>>& extra_options()
{
    static std::vector<std::pair<std::string, std::string>> options;
    return options;
}

// `mpv_command` takes a null-terminated array of C strings; these point into `args`, so `args`
// must live until the call returns.
int command(mpv_handle* handle, const std::vector<std::string>& args)
{
    std::vector<const char*> argv;
    for (const auto& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    return mpv_command(handle, argv.data());
}

double read_double(mpv_handle* handle, const char* name, double fallback)
{
    // The fallback is stored first, so a null handle returns it untouched.
    double value = fallback;
    if (handle)
        mpv_get_property(handle, name, MPV_FORMAT_DOUBLE, &value);
    return value;
}

void write_double(mpv_handle* handle, const char* name, double value)
{
    if (handle)
        mpv_set_property(handle, name, MPV_FORMAT_DOUBLE, &value);
}

void write_flag(mpv_handle* handle, const char* name, bool on)
{
    int flag = on ? 1 : 0;
    if (handle)
        mpv_set_property(handle, name, MPV_FORMAT_FLAG, &flag);
}

// A project file may name "https://...", "av://..." and the like as a clip's source; libmpv
// would fetch or run those, so every name reaches it as a local file.
std::string local_file(const std::filesystem::path& path)
{
    return media::ffmpeg_file_arg(path).toStdString();
}

}  // namespace

struct MpvPlayer::Private {
    mpv_handle* handle = nullptr;
};

std::vector<std::string> seek_command(double seconds, bool exact)
{
    char buf[64];
    // `to_chars` ignores the locale and writes three decimals: seek_command(12.5, false) gives
    // "seek", "12.500", "absolute", "keyframes".
    const auto res = std::to_chars(buf, buf + sizeof buf, seconds, std::chars_format::fixed, 3);
    return {"seek", std::string(buf, res.ptr), "absolute", exact ? "exact" : "keyframes"};
}

void MpvPlayer::set_extra_options(std::vector<std::pair<std::string, std::string>> options)
{
    extra_options() = std::move(options);
}

MpvPlayer::MpvPlayer(QObject* parent) : QObject(parent), d(std::make_unique<Private>())
{
    // libmpv refuses to start under a locale whose decimal separator is not a point.
    std::setlocale(LC_NUMERIC, "C");
    // `mpv_create` can return null; the constructor then stops here and the player stays without a
    // handle.
    d->handle = mpv_create();
    if (!d->handle)
        return;
    // Options only take effect before `mpv_initialize`; the platform's and the extra lists come
    // after these, so they override any of these names.
    static const char* const kOptions[][2] = {
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"osc", "no"},
        {"keep-open", "yes"},
        {"video-sync", "audio"},
        {"interpolation", "no"},
        {"audio-pitch-correction", "yes"},
        {"hwdec", "auto-safe"},
        {"scale", "spline36"},
    };
    for (const auto& option : kOptions)
        mpv_set_option_string(d->handle, option[0], option[1]);
    for (const auto& [name, value] : platform::embedded_video_options())
        mpv_set_option_string(d->handle, name.c_str(), value.c_str());
    for (const auto& [name, value] : extra_options())
        mpv_set_option_string(d->handle, name.c_str(), value.c_str());
    mpv_initialize(d->handle);
}

MpvPlayer::~MpvPlayer()
{
    if (d->handle)
        mpv_terminate_destroy(d->handle);
}

mpv_handle* MpvPlayer::native_handle() const
{
    return d->handle;
}

bool MpvPlayer::set_wid(std::int64_t window_id)
{
    if (!d->handle)
        return false;
    // libmpv reports errors as negative codes, so any non-negative status counts as success.
    return mpv_set_option(d->handle, "wid", MPV_FORMAT_INT64, &window_id) >= 0;
}

double MpvPlayer::duration() const
{
    return read_double(d->handle, "duration", -1.0);
}

double MpvPlayer::time_pos() const
{
    return read_double(d->handle, "time-pos", -1.0);
}

bool MpvPlayer::is_paused() const
{
    // Preset to 1 so that a player without a handle reads as paused.
    int flag = 1;
    if (d->handle)
        mpv_get_property(d->handle, "pause", MPV_FORMAT_FLAG, &flag);
    return flag != 0;
}

void MpvPlayer::pause()
{
    write_flag(d->handle, "pause", true);
}

void MpvPlayer::play()
{
    write_flag(d->handle, "pause", false);
}

void MpvPlayer::seek(double seconds, bool exact)
{
    if (d->handle)
        command(d->handle, seek_command(seconds, exact));
}

void MpvPlayer::set_mute(bool mute)
{
    write_flag(d->handle, "mute", mute);
}

void MpvPlayer::set_volume(int percent)
{
    // Out-of-range values are pinned, not refused: 250 becomes 200 and -5 becomes 0.
    write_double(d->handle, "volume", std::clamp(percent, 0, 200));
}

void MpvPlayer::set_speed(double factor)
{
    // Likewise 8.0 becomes 4.0 and 0.0 becomes 0.1.
    write_double(d->handle, "speed", std::clamp(factor, 0.1, 4.0));
}

void MpvPlayer::set_vf(const QString& filter)
{
    if (d->handle)
        mpv_set_property_string(d->handle, "vf", filter.toUtf8().constData());
}

void MpvPlayer::frame_step(int direction)
{
    // Only a negative direction steps back; zero steps forward like a positive one.
    if (d->handle)
        command(d->handle, {direction < 0 ? "frame-back-step" : "frame-step"});
}

bool MpvPlayer::load(const std::filesystem::path& file)
{
    if (!d->handle)
        return false;
    return command(d->handle, {"loadfile", local_file(file)}) >= 0;
}

void MpvPlayer::load_graph(const std::filesystem::path& primary, const QStringList& external_files,
                           const QString& graph)
{
    if (!d->handle)
        return;
    // A list node rather than one joined string: libmpv splits a string value of this
    // path-list option at the platform's path separator, not at ",", and a file name may
    // hold either character.
    std::vector<QByteArray> utf8;
    // These byte arrays own the UTF-8 text the nodes point at, so they must outlive the
    // `mpv_set_property` call below.
    for (const QString& file : external_files)
        utf8.push_back(QByteArray::fromStdString(local_file(paths::path_from_qstring(file))));
    std::vector<mpv_node> items(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        items[i].format = MPV_FORMAT_STRING;
        items[i].u.string = utf8[i].data();
    }
    // The keys pointer is null because the node is an array, not a map.
    mpv_node_list list{static_cast<int>(items.size()), items.data(), nullptr};
    mpv_node node;
    node.format = MPV_FORMAT_NODE_ARRAY;
    node.u.list = &list;
    mpv_set_property(d->handle, "external-files", MPV_FORMAT_NODE, &node);

    // External files, the filter graph and the pause flag are all set before `loadfile`, so the
    // replacing file is loaded with them and opens paused.
    mpv_set_property_string(d->handle, "lavfi-complex", graph.toUtf8().constData());
    write_flag(d->handle, "pause", true);
    command(d->handle, {"loadfile", local_file(primary), "replace"});
}

void MpvPlayer::unload()
{
    if (d->handle)
        command(d->handle, {"stop"});
}

}  // namespace vexo::editor
