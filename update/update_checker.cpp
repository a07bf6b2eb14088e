/*
 * Fetches the update manifest over HTTPS with a size cap, parses its JSON and reports the outcome
 * through one of two signals. check() builds the request with the User-Agent and any extra
 * authorities. It then connects three reply handlers that share a body buffer and a too-large
 * flag: a Content-Length or accumulated body past max_manifest_bytes aborts the transfer, and
 * finished hands everything to on_finished. on_finished schedules deletion of reply and manager,
 * then rejects an oversized, failed, non-object, version-less or over-long-version answer before
 * emitting manifest_ready.
 */
#include "update/update_checker.h"

#include "update/version.h"
#include "upload/web_host.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <memory>

namespace vexo::update {

QUrl manifest_url()
{
    return upload::web_url(QStringLiteral("/updates/manifest.json"));
}

QUrl install_page_url()
{
    return upload::web_url(QStringLiteral("/install"));
}

UpdateChecker::UpdateChecker(QObject* parent) : QObject(parent), url_(manifest_url())
{
    // Registered by name so that a queued connection to manifest_ready can copy the struct between
    // threads.
    qRegisterMetaType<ManifestInfo>("vexo::update::ManifestInfo");
}

void UpdateChecker::check()
{
    // One manager per check, parented to the checker so it goes with the checker even if no answer
    // ever comes; on_finished schedules its deletion once the reply ends.
    auto* manager = new QNetworkAccessManager(this);
    QNetworkRequest request(url_);
    request.setRawHeader("User-Agent", "VexoClipsPlugin/" + installed_version().toUtf8());
    // Only when extra authorities are set is the request's TLS configuration replaced; otherwise
    // the request keeps its default configuration.
    if (!authorities_.isEmpty()) {
        QSslConfiguration tls = request.sslConfiguration();
        tls.addCaCertificates(authorities_);
        request.setSslConfiguration(tls);
    }
    // Asynchronous: the answer arrives through the event loop, never by waiting here.
    QNetworkReply* reply = manager->get(request);
    // Qt's network thread pauses instead of piling up more than the cap ahead of us.
    reply->setReadBufferSize(max_manifest_bytes + 1);
    // The body is taken as it comes, so that an oversized one is cut off after at most
    // max_manifest_bytes instead of being held (and parsed) whole.
    auto body = std::make_shared<QByteArray>();
    // Shared by the three handlers: once set, readyRead stops reading and finished skips its last
    // read.
    auto too_large = std::make_shared<bool>(false);
    auto refuse = [reply, too_large] {
        *too_large = true;
        // Aborting makes the reply finish with an error, but on_finished checks the flag first, so
        // the reported reason is the size.
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, refuse] {
        // A declared length over the cap is refused before any body is read; a missing header
        // leaves the decision to the byte count.
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > max_manifest_bytes)
            refuse();
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, body, too_large, refuse] {
        if (*too_large)
            return;
        // Reads at most one byte past the cap: with 65 500 bytes held, 65 536 + 1 − 65 500 = 37
        // more are taken, so a body of 65 537 bytes is told apart from one of exactly 65 536.
        body->append(reply->read(max_manifest_bytes + 1 - body->size()));
        if (body->size() > max_manifest_bytes)
            refuse();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, manager, body, too_large] {
        if (!*too_large)
            body->append(reply->read(max_manifest_bytes + 1 - body->size()));
        // A body that reached cap + 1 counts as too large even when no refusal was made.
        on_finished(reply, manager, body->size() > max_manifest_bytes || *too_large, *body);
    });
}

void UpdateChecker::on_finished(QNetworkReply* reply, QNetworkAccessManager* manager,
                                bool too_large, const QByteArray& body)
{
    // deleteLater rather than delete, because this runs from the reply's own finished signal and
    // the reply is still read below.
    reply->deleteLater();
    manager->deleteLater();
    if (too_large) {
        emit manifest_failed(
            QStringLiteral("manifest larger than %1 bytes").arg(max_manifest_bytes));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        emit manifest_failed(reply->errorString());
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject()) {
        emit manifest_failed(QStringLiteral("manifest is not a JSON object"));
        return;
    }
    const QJsonObject object = doc.object();
    ManifestInfo info;
    info.version = object.value("version").toString();
    info.zip_url = object.value("zip_url").toString();
    info.zip_sha256 = object.value("zip_sha256").toString();
    info.exe_url = object.value("exe_url").toString();
    info.exe_sha256 = object.value("exe_sha256").toString();
    // Defaults to "exe" when the member is missing or not a string.
    info.preferred = object.value("preferred").toString(QStringLiteral("exe"));
    // Only the version decides validity; empty addresses and hashes are accepted.
    info.valid = !info.version.isEmpty();
    if (!info.valid) {
        emit manifest_failed(QStringLiteral("manifest missing version field"));
        return;
    }
    // The version is shown to the user; a real one is a few characters long.
    if (info.version.size() > max_version_chars) {
        emit manifest_failed(
            QStringLiteral("manifest version longer than %1 characters").arg(max_version_chars));
        return;
    }
    emit manifest_ready(info);
}

}  // namespace vexo::update
