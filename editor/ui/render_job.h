// One project render run by a child ffmpeg, of the project as it was when asked for. The
// sources whose tracks are not known yet are probed first, on a worker, so that the graph
// is built from what they hold. ffmpeg writes a temporary file beside the target (beside
// the file a symbolic link there leads to); a watchdog stops an ffmpeg whose output stops
// moving on; the output replaces the target only once it is a whole MP4 with a picture and
// sound of about the timeline's length, flushed to the disk. Any failure leaves the target
// as it was. A target another program holds open is refused before ffmpeg starts; one that
// still cannot be replaced at the end gets the render beside it, under a free name.
#pragma once

#include "editor/project/render_copy.h"
#include "editor/ui/render_output.h"
#include "media/media_probe.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

class QProcess;
class QTimer;

namespace vexo::media {
class ProgressWatch;
}

namespace vexo::editor {

class Project;

class RenderJob : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultStallLimitMs = 60000;

    explicit RenderJob(std::filesystem::path target, QObject* parent = nullptr);
    // Stops a running ffmpeg and removes its temporary file; a probe still under way ends
    // its ffprobe and starts nothing.
    ~RenderJob() override;

    // How long ffmpeg may go without progress before it is stopped.
    void set_stall_limit_ms(int ms);
    // Stand-ins for the platform's file calls that check and replace the target.
    void set_file_calls(RenderFileCalls calls);

    // Renders a copy of `project` as it stands now, once the tracks of its sources are
    // known: those not known yet are probed on a worker, then the command and the length
    // are built from the copy and the answers. Later edits of `project`, or another clip
    // opened in it, change nothing here; the answers are noted in `project` too, for the
    // sources it still has and knows nothing of. A source whose probe fails is taken as one
    // picture and one sound, and ffmpeg says what is wrong with it. Every outcome comes
    // through `finished`, a failure to begin possibly before this returns.
    void start(Project& project);

signals:
    // On failure `reason` says why, for the user. On success it is empty, or, when the
    // target could not be replaced, says where the render was kept instead, and why.
    void finished(bool ok, QString reason);

private:
    using ProbeAnswers = std::vector<std::optional<media::MediaInfo>>;

    void take_answers(const std::vector<std::filesystem::path>& sources,
                      const ProbeAnswers& answers, Project* live);
    void begin();
    void on_output();
    void on_process_finished(int exit_code, bool exited_normally);
    void fail(const QString& reason);

    std::filesystem::path target;
    std::filesystem::path temp;
    double length_s = 0;
    int stall_limit_ms = kDefaultStallLimitMs;
    RenderFileCalls file_calls = platform_render_file_calls();
    QProcess* process = nullptr;
    QTimer* watchdog = nullptr;
    std::unique_ptr<media::ProgressWatch> progress;
    QByteArray progress_partial;
    QByteArray errors;
    RenderCopy copy;
    bool stalled = false;
    bool committing = false;
};

// What is wrong with a finished render at `temp` that should last `length_s`; empty when
// it may replace the target.
QString render_output_fault(const std::filesystem::path& temp, double length_s);

}  // namespace vexo::editor
