// Fetches the update manifest from the product web host and reports it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace vexo::update {

// The parsed manifest. Only `version` is used: the prompt opens the fixed
// install page, never an address from the manifest.
struct ManifestInfo {
    QString version;
    QString zip_url;
    QString zip_sha256;
    QString exe_url;
    QString exe_sha256;
    QString preferred;
    bool valid = false;
};

// A manifest longer than this fails the check (its transfer is stopped there), and so
// does a version longer than max_version_chars.
constexpr qint64 max_manifest_bytes = 64 * 1024;
constexpr qsizetype max_version_chars = 64;

// "https://<web host>/updates/manifest.json".
QUrl manifest_url();
// "https://<web host>/install".
QUrl install_page_url();

// One check per object: check() starts the request and returns at once; exactly
// one of the two signals follows from the event loop of the checker's thread.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    explicit UpdateChecker(QObject* parent = nullptr);

    void check();

    // Test seams: another manifest address, and authorities trusted for this
    // request on top of the system's (certificates are always verified).
    void set_manifest_url(const QUrl& url) { url_ = url; }
    void set_extra_authorities(const QList<QSslCertificate>& authorities)
    {
        authorities_ = authorities;
    }

signals:
    void manifest_ready(const vexo::update::ManifestInfo& info);
    void manifest_failed(const QString& reason);

private:
    void on_finished(QNetworkReply* reply, QNetworkAccessManager* manager, bool too_large,
                     const QByteArray& body);

    QUrl url_;
    QList<QSslCertificate> authorities_;
};

}  // namespace vexo::update

Q_DECLARE_METATYPE(vexo::update::ManifestInfo)
