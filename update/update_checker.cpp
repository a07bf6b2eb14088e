#include "update/update_checker.h"

#include "update/version.h"
#include "update/web_host.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace vexo::update {

QUrl manifest_url()
{
    return web_url(QStringLiteral("/updates/manifest.json"));
}

QUrl install_page_url()
{
    return web_url(QStringLiteral("/install"));
}

UpdateChecker::UpdateChecker(QObject* parent) : QObject(parent), url_(manifest_url())
{
    qRegisterMetaType<ManifestInfo>("vexo::update::ManifestInfo");
}

void UpdateChecker::check()
{
    auto* manager = new QNetworkAccessManager(this);
    QNetworkRequest request(url_);
    request.setRawHeader("User-Agent", "VexoClipsPlugin/" + installed_version().toUtf8());
    if (!authorities_.isEmpty()) {
        QSslConfiguration tls = request.sslConfiguration();
        tls.addCaCertificates(authorities_);
        request.setSslConfiguration(tls);
    }
    // Asynchronous: the answer arrives through the event loop, never by waiting here.
    QNetworkReply* reply = manager->get(request);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, manager] { on_finished(reply, manager); });
}

void UpdateChecker::on_finished(QNetworkReply* reply, QNetworkAccessManager* manager)
{
    reply->deleteLater();
    manager->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        emit manifest_failed(reply->errorString());
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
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
    info.preferred = object.value("preferred").toString(QStringLiteral("exe"));
    info.valid = !info.version.isEmpty();
    if (!info.valid) {
        emit manifest_failed(QStringLiteral("manifest missing version field"));
        return;
    }
    emit manifest_ready(info);
}

}  // namespace vexo::update
