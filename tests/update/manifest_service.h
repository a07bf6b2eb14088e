// The stand-in web service serving the update manifest, for the checker's tests.
#pragma once

#include "support/fake_web_service.h"

#include <QJsonObject>
#include <QSslCertificate>
#include <QTcpServer>
#include <QUrl>

namespace vexo::test {

// The next manifest requests get this status and body, after `delay_s`.
inline void serve_manifest(FakeWebService& service, int status, const QString& body,
                           double delay_s = 0)
{
    service.set_scenario(QJsonObject{
        {"manifest", QJsonObject{{"status", status}, {"body", body}, {"delay_s", delay_s}}}});
}

inline QUrl manifest_at(const FakeWebService& service)
{
    return QUrl(service.base() + "/updates/manifest.json");
}

inline QList<QSslCertificate> authority_of(const FakeWebService& service)
{
    return QSslCertificate::fromPath(service.ca_file());
}

// A manifest address on a loopback port with nothing listening.
inline QUrl manifest_nowhere()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("https://127.0.0.1:%1/updates/manifest.json").arg(port));
}

}  // namespace vexo::test
