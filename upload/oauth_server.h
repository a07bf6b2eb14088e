// One-shot loopback listener for the browser login, and the blocking login built on it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>

class QTcpServer;
class QTcpSocket;

namespace vexo::upload {

class OAuthServer : public QObject {
    Q_OBJECT
public:
    struct Result {
        QString token;
        QString user;
        QString error;
    };

    explicit OAuthServer(QObject* parent = nullptr);

    // Listens on 127.0.0.1 on a port the system picks.
    bool start();
    std::uint16_t port() const { return port_; }
    void stop();

    // Only a callback that carries this `state` back is taken; any other request gets the
    // failure page and the listener keeps waiting.
    void set_expected_state(const QString& state) { expected_state_ = state; }

    // How long a connection may stay silent before it is dropped.
    static constexpr int read_timeout_ms = 2000;

signals:
    void tokenReceived(vexo::upload::OAuthServer::Result r);

public slots:
    void on_new_connection();

private:
    void serve(QTcpSocket* socket, const QByteArray& request);

    QTcpServer* server_;
    std::uint16_t port_ = 0;
    QString expected_state_;
};

// Opens base + "/auth/login" in the browser with the listener's port and a fresh state, and
// waits in a nested event loop for the callback or `timeout_ms`.
OAuthServer::Result run_oauth_login(const QString& base, int timeout_ms);

}  // namespace vexo::upload
