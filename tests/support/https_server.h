// A real HTTPS server on the loopback interface for network tests. Its
// certificate is issued at run time by a throw-away authority made with the
// openssl tool; clients trust that authority explicitly (verification stays on).
#pragma once

#include "support/temp_dir.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QString>
#include <QUrl>

namespace vexo::test {

// A certificate authority and a server certificate for 127.0.0.1 and localhost.
class TestAuthority {
public:
    TestAuthority();
    // Empty when the openssl tool failed (see error()).
    bool ok() const { return !ca_.isNull() && !server_key_.isNull(); }
    QString error() const { return error_; }
    QSslCertificate ca() const { return ca_; }
    QList<QSslCertificate> server_chain() const { return server_chain_; }
    QSslKey server_key() const { return server_key_; }

private:
    TempDir dir_;
    QString error_;
    QSslCertificate ca_;
    QList<QSslCertificate> server_chain_;
    QSslKey server_key_;
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
};

struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
};

// Answers each request with the response set for its path (404 for others),
// then closes the connection. Runs in the event loop of the creating thread.
class HttpsServer : public QObject {
    Q_OBJECT
public:
    explicit HttpsServer(const TestAuthority& authority);
    bool listening() const { return server_.isListening(); }
    QUrl url(const QString& path) const;

    void set_response(const QByteArray& path, HttpResponse response) { routes_[path] = response; }
    // While held, requests are read and recorded but answered only on release().
    void hold() { held_ = true; }
    void release();
    const QList<HttpRequest>& requests() const { return requests_; }

signals:
    void request_received();

private:
    void on_connection();
    void answer(QSslSocket* socket, const HttpRequest& request);

    QSslServer server_;
    QHash<QByteArray, HttpResponse> routes_;
    QList<HttpRequest> requests_;
    bool held_ = false;
    QList<std::pair<QSslSocket*, HttpRequest>> waiting_;
};

// A loopback port with nothing listening on it.
quint16 closed_port();

}  // namespace vexo::test
