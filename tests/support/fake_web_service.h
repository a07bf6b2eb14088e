// The stand-in web service and object storage (fake_web_service.py), on loopback HTTPS
// with a certificate authority made for the run; the upload client is told to trust it.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace vexo::test {

class FakeWebService {
public:
    // loopback_proxy: a plain HTTP forward proxy that logs what it is asked to carry
    // (requests() lists it) and forwards nothing.
    enum class Transport { https, plain_http, loopback_proxy };
    explicit FakeWebService(Transport transport = Transport::https);
    ~FakeWebService();
    FakeWebService(const FakeWebService&) = delete;
    FakeWebService& operator=(const FakeWebService&) = delete;

    bool ok() const { return port_ != 0; }
    int port() const { return port_; }
    // "https://127.0.0.1:PORT" (or http:// for plain_http).
    QString base() const;
    QString ca_file() const;

    // Sets the behaviour (see the script) and forgets the requests seen so far.
    void set_scenario(const QJsonObject& scenario);
    // Every request since the last set_scenario, oldest first: method, path, query,
    // headers (list of [name, value]), size, md5 and body (base64, first MiB).
    QJsonArray requests();
    // Lets the storage answers that the scenario holds back ("hold") go out.
    void release_held();

private:
    QTemporaryDir dir_;
    QProcess process_;
    Transport transport_;
    int port_ = 0;
};

// The body of a logged request.
QByteArray request_body(const QJsonValue& request);
// Values of the request's header `name` (letter case ignored), in order.
QStringList request_headers(const QJsonValue& request, const QString& name);

}  // namespace vexo::test
