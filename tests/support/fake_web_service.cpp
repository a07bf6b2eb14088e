/*
 * Runs a python3 script as a loopback web service for upload tests. The constructor starts it on a
 * temporary folder and waits up to 60 s for its first output line to learn the port. For HTTPS it
 * then points the upload client at the CA file in that folder. The control methods reach
 * /_control/ paths through the same upload client, and the destructor clears the trust setting and
 * stops the process.
 */
#include "support/fake_web_service.h"

#include "upload/http_client.h"

#include <QDeadlineTimer>
#include <QJsonDocument>

namespace vexo::test {

FakeWebService::FakeWebService(Transport transport) : transport_(transport)
{
    QStringList args = {QStringLiteral(VEXO_FAKE_WEB_SERVICE), QStringLiteral("--dir"),
                        dir_.path()};
    if (transport == Transport::plain_http)
        args << QStringLiteral("--plain");
    if (transport == Transport::loopback_proxy)
        args << QStringLiteral("--proxy");
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("python3"), args);
    // Key and certificate generation takes a moment (longer on a busy machine); the first
    // line names the port.
    QDeadlineTimer deadline(60000);
    // Any first complete line ends the wait, so a line other than "port N" leaves port_ at 0 and
    // ok() false.
    while (!deadline.hasExpired() && process_.waitForReadyRead(int(deadline.remainingTime()))) {
        if (!process_.canReadLine())
            continue;
        const QByteArray line = process_.readLine().trimmed();
        if (line.startsWith("port "))
            port_ = line.mid(5).toInt();
        break;
    }
    // Trust changes only for a service that reported a port.
    if (transport == Transport::https && port_ != 0)
        upload::set_trusted_ca_file(ca_file());
}

FakeWebService::~FakeWebService()
{
    if (transport_ == Transport::https)
        upload::set_trusted_ca_file({});
    // Closing its input comes first; if the process has not finished within 5 s it is killed.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

QString FakeWebService::base() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(transport_ == Transport::https ? "https" : "http")
        .arg(port_);
}

QString FakeWebService::ca_file() const
{
    return dir_.filePath(QStringLiteral("ca.pem"));
}

void FakeWebService::set_scenario(const QJsonObject& scenario)
{
    QByteArray response;
    upload::http_request(QStringLiteral("POST"), base() + QStringLiteral("/_control/scenario"),
                         QJsonDocument(scenario).toJson(QJsonDocument::Compact),
                         {QStringLiteral("Content-Type: application/json")}, &response);
}

QJsonArray FakeWebService::requests()
{
    QByteArray response;
    upload::http_request(QStringLiteral("GET"), base() + QStringLiteral("/_control/log"), {}, {},
                         &response);
    return QJsonDocument::fromJson(response).array();
}

void FakeWebService::release_held()
{
    QByteArray response;
    upload::http_request(QStringLiteral("POST"), base() + QStringLiteral("/_control/release"), {},
                         {}, &response);
}

// Bodies are logged base64-encoded, so this decodes them back to bytes.
QByteArray request_body(const QJsonValue& request)
{
    return QByteArray::fromBase64(request.toObject().value("body").toString().toLatin1());
}

QStringList request_headers(const QJsonValue& request, const QString& name)
{
    QStringList values;
    for (const QJsonValue& header : request.toObject().value("headers").toArray()) {
        const QJsonArray pair = header.toArray();
        if (pair.at(0).toString().compare(name, Qt::CaseInsensitive) == 0)
            values << pair.at(1).toString();
    }
    return values;
}

}  // namespace vexo::test
