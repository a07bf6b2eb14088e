// The web-service object: browser login, and the clip upload that runs on a worker thread.
#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>

namespace vexo::upload {

struct UploaderRelay;

struct UploadResult {
    bool ok = false;
    QString watch_url;  // base + "/v/" + upload id; set only when ok
    QString error;      // set only when not ok
};

class ClipsUploader : public QObject {
    Q_OBJECT
public:
    explicit ClipsUploader(QObject* parent = nullptr);
    // An upload still under way runs to its end, but posts nothing more to this object.
    ~ClipsUploader() override;

    // Signs in through the system browser (blocks in a nested event loop for up to three
    // minutes) and stores the account. False with the reason in *error (when given) when
    // the login failed or the account could not be stored.
    bool login(QString* error = nullptr);

    // Starts the upload of a clip on a worker thread and returns at once; the outcome
    // arrives through `finished`, unless this object is destroyed first.
    void upload(const std::filesystem::path& clip, const QString& title, const QString& description,
                double duration_s);

signals:
    void progress(double pct);
    void status(const QString& msg);
    void finished(bool ok, const QString& watch_url, const QString& error);

private:
    // What the upload threads reach this object through; cut by the destructor.
    std::shared_ptr<UploaderRelay> relay;
};

// The whole upload, synchronously on the calling thread; both functions must be set.
UploadResult perform_upload(const std::filesystem::path& clip, const QString& title,
                            const QString& description, double duration_s,
                            const std::function<void(double)>& progress,
                            const std::function<void(const QString&)>& status);

}  // namespace vexo::upload
