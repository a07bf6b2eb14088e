/*
 * Uploads clips to the service. upload() starts a detached thread that runs perform_upload and
 * sends its progress, status and result back as queued signals through an UploaderRelay shared
 * with the uploader. login() runs the OAuth flow and stores the token it yields. perform_upload
 * loads the account, probes dimensions and thumbnail concurrently, and asks upload-init for one
 * presigned address or a set of part addresses. It sends the file, completes a multipart upload if
 * one was used, and finally posts metadata and the thumbnail to finalize. A 401 from upload-init
 * clears the stored account.
 */
#include "upload/clips_uploader.h"

#include "paths/paths.h"
#include "upload/auth_store.h"
#include "upload/http_client.h"
#include "upload/oauth_server.h"
#include "upload/part_upload.h"
#include "upload/upload_media.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace vexo::upload {

namespace {

// 16 MiB: a clip of at least this many bytes asks for multipart, though the server's answer
// decides which path runs.
constexpr std::int64_t multipart_threshold = 16777216;
// Three minutes, handed to run_oauth_login.
constexpr int login_timeout_ms = 180000;

}  // namespace

// The uploader as its upload threads see it. They post its signals only under the lock,
// and its destructor clears the pointer under the same lock: a post is either queued before
// the object goes (and dropped with its other posted events) or never made.
struct UploaderRelay {
    std::mutex lock;
    ClipsUploader* uploader = nullptr;

    template <typename Post>
    void post(Post post)
    {
        std::lock_guard guard(lock);
        if (uploader)
            post(uploader);
    }
};

namespace {

struct UploadJob {
    // Shared ownership keeps the relay alive after the uploader is destroyed, so the thread can
    // still take its lock and find the pointer cleared.
    std::shared_ptr<UploaderRelay> relay;
    std::filesystem::path clip;
    QString title;
    QString description;
    double duration_s = 0;
};

// Cut by bytes, not characters, to keep error messages short.
QString answer_head(const QByteArray& response, int bytes)
{
    return QString::fromUtf8(response.left(bytes));
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

void upload_thread_main(std::unique_ptr<UploadJob> job)
{
    UploaderRelay& relay = *job->relay;
    // relay lives inside job, which this function owns until it returns, so the reference outlives
    // every call of these lambdas.
    auto progress = [&relay](double pct) {
        relay.post([pct](ClipsUploader* uploader) {
            QMetaObject::invokeMethod(uploader, "progress", Qt::QueuedConnection,
                                      Q_ARG(double, pct));
        });
    };
    auto status = [&relay](const QString& msg) {
        // A queued invokeMethod copies its arguments into the posted event, so capturing msg by
        // reference is enough.
        relay.post([&msg](ClipsUploader* uploader) {
            QMetaObject::invokeMethod(uploader, "status", Qt::QueuedConnection,
                                      Q_ARG(QString, msg));
        });
    };
    const UploadResult r =
        perform_upload(job->clip, job->title, job->description, job->duration_s, progress, status);
    relay.post([&r](ClipsUploader* uploader) {
        QMetaObject::invokeMethod(uploader, "finished", Qt::QueuedConnection, Q_ARG(bool, r.ok),
                                  Q_ARG(QString, r.watch_url), Q_ARG(QString, r.error));
    });
}

// Runs `work` on a worker thread while this one keeps serving its events: the keyring
// behind the account may take seconds, and login is called on the user-interface thread.
template <typename Work>
auto off_this_thread(Work work)
{
    // The watcher's type follows whatever work returns.
    QFutureWatcher<decltype(work())> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(std::move(work)));
    // While exec runs, this thread keeps processing its other events; finished quits the loop.
    if (!watcher.isFinished())
        loop.exec();
    return watcher.result();
}

}  // namespace

ClipsUploader::ClipsUploader(QObject* parent)
    : QObject(parent), relay(std::make_shared<UploaderRelay>())
{
    // Paired with the destructor, which clears this pointer under the relay's lock.
    relay->uploader = this;
}

ClipsUploader::~ClipsUploader()
{
    std::lock_guard guard(relay->lock);
    relay->uploader = nullptr;
}

bool ClipsUploader::login(QString* error)
{
    // The stored base is reused so that a new login targets the service the account already
    // belongs to.
    const AuthInfo stored = off_this_thread([] { return load_auth(); });
    const QString base = stored.base.isEmpty() ? default_service_base() : stored.base;
    const OAuthServer::Result r = run_oauth_login(base, login_timeout_ms);
    QString failure;
    // Only an error without a token fails; a token that arrives with error text is still saved.
    if (!r.error.isEmpty() && r.token.isEmpty())
        failure = r.error;
    else if (!off_this_thread([&r, &base] { return save_auth({r.token, r.user, base}); }))
        failure = QStringLiteral("Logged in, but the account could not be stored in %1")
                      .arg(auth_file_path());
    if (failure.isEmpty())
        return true;
    if (error)
        *error = failure;
    return false;
}

void ClipsUploader::upload(const std::filesystem::path& clip, const QString& title,
                           const QString& description, double duration_s)
{
    auto job = std::make_unique<UploadJob>(UploadJob{relay, clip, title, description, duration_s});
    // Detached and never joined; the job moves into the thread, and results come back only through
    // the relay.
    std::thread(upload_thread_main, std::move(job)).detach();
}

UploadResult perform_upload(const std::filesystem::path& clip, const QString& title,
                            const QString& description, double duration_s,
                            const std::function<void(double)>& progress,
                            const std::function<void(const QString&)>& status)
{
    // Called here on the upload thread, so a slow keyring blocks only the upload.
    const AuthInfo account = load_auth();
    if (account.token.isEmpty())
        return {false, {}, QStringLiteral("Not logged in. Run login first.")};
    const QString base = account.base.isEmpty() ? default_service_base() : account.base;
    const QString authorization = QStringLiteral("Authorization: Bearer ") + account.token;
    const QString json_type = QStringLiteral("Content-Type: application/json");

    status(QStringLiteral("Probing dimensions + thumbnail\u2026"));
    // Both jobs end before this function returns, whatever path it takes: the futures
    // of std::async wait in their destructors.
    std::future<std::pair<int, int>> dimensions =
        std::async(std::launch::async, probe_dimensions, clip);
    std::future<QByteArray> thumbnail =
        std::async(std::launch::async, make_thumbnail_jpeg, clip, duration_s);

    const QString clip_text = paths::to_qstring(clip);
    const QFileInfo info(clip_text);
    const std::int64_t size = info.size();
    // When the MIME database yields no name, video/mp4 is sent.
    QString content_type = QMimeDatabase().mimeTypeForFile(info).name();
    if (content_type.isEmpty())
        content_type = QStringLiteral("video/mp4");

    status(QStringLiteral("Requesting upload URL\u2026"));
    QJsonObject init_request;
    init_request.insert(QStringLiteral("contentType"), content_type);
    // JSON numbers are doubles.
    init_request.insert(QStringLiteral("size"), static_cast<double>(size));
    init_request.insert(QStringLiteral("multipart"), size >= multipart_threshold);
    QByteArray response;
    int code = http_request(QStringLiteral("POST"), base + QStringLiteral("/api/upload-init"),
                            compact(init_request), {authorization, json_type}, &response);
    // Clearing the account means the next upload reports that nobody is logged in.
    if (code == 401) {
        clear_auth();
        return {false, {}, QStringLiteral("Session expired. Log in again.")};
    }
    if (code != 200)
        return {false,
                {},
                QStringLiteral("upload-init failed (%1): %2")
                    .arg(code)
                    .arg(answer_head(response, 300))};
    const QJsonObject init = QJsonDocument::fromJson(response).object();
    const QString raw_id = init.value(QStringLiteral("id")).toString();
    // "." and ".." would be dropped or climb a level as path segments, even encoded.
    if (raw_id.isEmpty() || raw_id == QLatin1String(".") || raw_id == QLatin1String(".."))
        return {false, {}, QStringLiteral("upload-init gave no usable upload id")};
    // The id goes into authorised addresses: one path segment, whatever it holds.
    const QString id = url_path_segment(raw_id);

    // Only a readability check; the temporary file object closes again at once.
    if (!QFile(clip_text).open(QIODevice::ReadOnly))
        return {false, {}, QStringLiteral("Cannot open clip")};

    const QJsonValue part_urls = init.value(QStringLiteral("partUrls"));
    // Multipart runs only when the server says so and sends a partUrls array; otherwise the single
    // uploadUrl is used, even when multipart was asked for.
    if (init.value(QStringLiteral("multipart")).toBool() && part_urls.isArray()) {
        status(QStringLiteral("Uploading parts in parallel\u2026"));
        PartUploadState state;
        state.clip = clip;
        // Not a whole number from 1 to the integer maximum: the default size.
        const double part_size = init.value(QStringLiteral("partSize")).toDouble(0);
        // A partSize of 8388608 is used as sent; 0, −5, 2.5 or 3e9 all fall back to
        // default_part_size.
        state.part_size = part_size >= 1 && part_size <= std::numeric_limits<std::int32_t>::max() &&
                                  part_size == std::floor(part_size)
                              ? static_cast<std::int32_t>(part_size)
                              : default_part_size;
        state.part_urls = part_urls.toArray();
        state.part_count = static_cast<std::int32_t>(state.part_urls.size());
        state.file_size = size;
        // Refused before any byte is sent when parts_cover_file rejects the count, size and file
        // length taken together.
        if (!parts_cover_file(state.part_count, state.part_size, size))
            return {false,
                    {},
                    QStringLiteral("upload-init gave %1 parts of %2 bytes for a clip of %3 bytes")
                        .arg(state.part_count)
                        .arg(state.part_size)
                        .arg(size)};
        // One empty etag per part, so that each index has its slot before upload_parts runs.
        for (int i = 0; i < state.part_count; ++i)
            state.etags.append(QString());
        state.progress = progress;
        upload_parts(state);
        // Any part failure ends the upload with the first error recorded.
        if (!state.first_error.isEmpty())
            return {false, {}, state.first_error};

        status(QStringLiteral("Finalising multipart\u2026"));
        QJsonArray parts;
        for (int i = 0; i < state.part_count; ++i) {
            QJsonObject part;
            // Part numbers are one-based: index 0 is partNumber 1.
            part.insert(QStringLiteral("partNumber"), i + 1);
            part.insert(QStringLiteral("etag"), state.etags[i]);
            parts.append(part);
        }
        QJsonObject complete;
        // uploadId is the multipart session from upload-init, distinct from the clip id in the
        // address.
        complete.insert(QStringLiteral("uploadId"),
                        init.value(QStringLiteral("uploadId")).toString());
        complete.insert(QStringLiteral("parts"), parts);
        response.clear();
        code = http_request(QStringLiteral("POST"),
                            base + QStringLiteral("/api/upload-complete/") + id, compact(complete),
                            {authorization, json_type}, &response);
        if (code != 200)
            return {false,
                    {},
                    QStringLiteral("upload-complete failed (%1): %2")
                        .arg(code)
                        .arg(answer_head(response, 400))};
    } else {
        status(QStringLiteral("Uploading\u2026"));
        // Streamed from the disk: a clip of any size costs only libcurl's buffer.
        const PutResult put =
            put_presigned_file(init.value(QStringLiteral("uploadUrl")).toString(), clip, 0, size);
        // Any 2xx status counts as success.
        if (put.status < 200 || put.status > 299)
            return {false, {}, QStringLiteral("R2 PUT failed (%1)").arg(put.status)};
        // 0.99 leaves the last step to finalize, which reports 1.0.
        progress(0.99);
    }

    status(QStringLiteral("Finalising\u2026"));
    // Both get() calls wait for the probes if they are still running.
    const auto [width, height] = dimensions.get();
    const QByteArray jpeg = thumbnail.get();
    // A fresh random boundary for each request keeps it from appearing in the fields or the JPEG.
    const QString boundary = QStringLiteral("----vxq") + QUuid::createUuid().toString(QUuid::Id128);
    // An empty title falls back to the file name without its extension: "clip_01.mp4" becomes
    // "clip_01".
    const QString fields_title = title.isEmpty() ? paths::to_qstring(clip.stem()) : title;
    const QList<QPair<QString, QString>> fields = {
        {QStringLiteral("title"), fields_title},
        {QStringLiteral("description"), description},
        {QStringLiteral("duration"),
         duration_s > 0 ? QString::number(duration_s, 'f', 3) : QString()},
        {QStringLiteral("width"), width >= 1 ? QString::number(width) : QString()},
        {QStringLiteral("height"), height >= 1 ? QString::number(height) : QString()},
    };
    response.clear();
    code = http_request(
        QStringLiteral("POST"), base + QStringLiteral("/api/finalize/") + id,
        build_multipart_body(boundary, fields, QStringLiteral("thumb"), jpeg),
        {authorization, QStringLiteral("Content-Type: multipart/form-data; boundary=") + boundary},
        &response);
    if (code != 200)
        return {
            false,
            {},
            QStringLiteral("finalize failed (%1): %2").arg(code).arg(answer_head(response, 300))};
    progress(1.0);
    // The watch address is built from the service base and the encoded id.
    return {true, base + QStringLiteral("/v/") + id, {}};
}

}  // namespace vexo::upload
