// One project render run by a child ffmpeg. ffmpeg writes a temporary file beside the
// target (beside the file a symbolic link there leads to); a watchdog stops an ffmpeg
// whose output stops moving on; the output replaces the target only once it is a whole
// MP4 with a picture and sound of about the timeline's length, flushed to the disk.
// Any failure leaves the target as it was.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>

class QProcess;
class QTimer;

namespace vexo::media {
class ProgressWatch;
}

namespace vexo::editor {

class RenderJob : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultStallLimitMs = 60000;

    // `length_s`: how long the render must last (the timeline's length).
    RenderJob(std::filesystem::path target, double length_s, QObject* parent = nullptr);
    // Stops a running ffmpeg and removes its temporary file.
    ~RenderJob() override;

    // How long ffmpeg may go without progress before it is stopped.
    void set_stall_limit_ms(int ms);

    // `command_for` gives ffmpeg's command line (program first) writing to a path. Every
    // outcome comes through `finished`, a failure to begin before this returns.
    void start(const std::function<QStringList(const std::filesystem::path&)>& command_for);

signals:
    // On failure `reason` says why, for the user.
    void finished(bool ok, QString reason);

private:
    void on_output();
    void on_process_finished(int exit_code, bool exited_normally);
    void fail(const QString& reason);

    std::filesystem::path target;
    std::filesystem::path temp;
    double length_s = 0;
    int stall_limit_ms = kDefaultStallLimitMs;
    QProcess* process = nullptr;
    QTimer* watchdog = nullptr;
    std::unique_ptr<media::ProgressWatch> progress;
    QByteArray progress_partial;
    QByteArray errors;
    bool stalled = false;
    bool committing = false;
};

// What is wrong with a finished render at `temp` that should last `length_s`; empty when
// it may replace the target.
QString render_output_fault(const std::filesystem::path& temp, double length_s);

}  // namespace vexo::editor
