// The editor's video player: one libmpv handle rendering into a native window.
#pragma once

#include "editor/project/preview_target.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct mpv_handle;

namespace vexo::editor {

// Sets options and properties, reads properties on request and sends commands; it never
// observes libmpv events. Without a handle every operation is a no-op or a fallback value.
class MpvPlayer : public QObject, public PreviewTarget {
    Q_OBJECT

public:
    explicit MpvPlayer(QObject* parent = nullptr);
    ~MpvPlayer() override;

    bool set_wid(std::int64_t window_id);
    double duration() const;  // seconds; -1 while libmpv has no value
    double time_pos() const;  // seconds; -1 while libmpv has no value
    bool is_paused() const;   // true while libmpv has no value
    void pause();
    void play();
    void seek(double seconds, bool exact);
    void set_mute(bool mute);
    void set_volume(int percent);   // clamped to 0..200
    void set_speed(double factor);  // clamped to 0.1..4.0
    void set_vf(const QString& filter);
    void frame_step(int direction);
    bool load(const std::filesystem::path& file);
    void load_graph(const std::filesystem::path& primary, const QStringList& external_files,
                    const QString& graph) override;
    void unload() override;  // command "stop": libmpv goes idle and holds no file

    // The raw handle (null without one), for tests that read libmpv's state back.
    mpv_handle* native_handle() const;

    // Test seam: options set after the built-in ones by every player created later
    // (for example "ao"="null" or "vo"="x11" on a display without sound or GPU).
    static void set_extra_options(std::vector<std::pair<std::string, std::string>> options);

signals:
    void duration_known(double seconds);
    void time_changed(double seconds);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// The whole "seek" command: "seek", the time with three decimals (locale-independent),
// "absolute", then "exact" or "keyframes".
std::vector<std::string> seek_command(double seconds, bool exact);

}  // namespace vexo::editor
