#include "upload/oauth_server.h"

#include <QByteArray>
#include <QDesktopServices>
#include <QEventLoop>
#include <QHash>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <optional>

namespace vexo::upload {

namespace {

// A request line longer than this is no callback of ours; serve what arrived.
constexpr int max_request_bytes = 64 * 1024;

QByteArray result_page(bool logged_in)
{
    const QByteArray page =
        QByteArray(
            "<!doctype html><meta charset=utf-8><style>body{font-family:system-ui;"
            "background:#0c0a14;color:#e6edf3;display:flex;align-items:center;"
            "justify-content:center;height:100vh;margin:0}h2{color:#b487fb}</style>"
            "<div><h2>") +
        (logged_in ? "Logged in" : "Login failed") +
        QString::fromUtf8(" \u2014 you can close this tab.</h2></div>").toUtf8();
    return QByteArray(
               "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
               "Content-Length: ") +
           QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
}

QString random_state()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

// The bytes of one connection's request as they arrive; dies with its socket.
struct PendingRequest : QObject {
    using QObject::QObject;
    QByteArray data;
    QTimer timer;
    bool served = false;
};

// The callback's query as the service's form sends it: items split at '&', names and
// values fully percent-decoded with '+' read as a space, the bytes taken as UTF-8. The
// first item of a name counts.
class CallbackQuery {
public:
    explicit CallbackQuery(const QByteArray& target)
    {
        const int start = target.indexOf('?');
        if (start < 0)
            return;
        QByteArray query = target.mid(start + 1);
        query.truncate(query.indexOf('#') < 0 ? query.size() : query.indexOf('#'));
        for (const QByteArray& item : query.split('&')) {
            const int eq = item.indexOf('=');
            const QByteArray name = decoded(eq < 0 ? item : item.left(eq));
            if (!items_.contains(name))
                items_.insert(name, eq < 0 ? QByteArray() : decoded(item.mid(eq + 1)));
        }
    }

    std::optional<QString> value(const QByteArray& name) const
    {
        const auto it = items_.constFind(name);
        if (it == items_.constEnd())
            return std::nullopt;
        return QString::fromUtf8(*it);
    }

    // False when the value holds CR, LF or NUL or is no valid UTF-8, so its text would not
    // be the bytes the service sent.
    bool exact(const QByteArray& name) const
    {
        const QByteArray bytes = items_.value(name);
        for (const char c : bytes) {
            if (c == '\r' || c == '\n' || c == '\0')
                return false;
        }
        return QString::fromUtf8(bytes).toUtf8() == bytes;
    }

private:
    static QByteArray decoded(QByteArray part)
    {
        part.replace('+', ' ');
        return QByteArray::fromPercentEncoding(part);
    }

    QHash<QByteArray, QByteArray> items_;
};

}  // namespace

OAuthServer::OAuthServer(QObject* parent) : QObject(parent), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &OAuthServer::on_new_connection);
}

bool OAuthServer::start()
{
    if (!server_->listen(QHostAddress::LocalHost, 0))
        return false;
    port_ = server_->serverPort();
    return true;
}

void OAuthServer::stop()
{
    if (server_->isListening())
        server_->close();
}

// Each connection is read through signals with its own timer, so a client that connects
// and stays silent never holds up the thread.
void OAuthServer::on_new_connection()
{
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* pending = new PendingRequest(socket);
        auto finish = [this, socket, pending] {
            if (pending->served)
                return;
            pending->served = true;
            pending->timer.stop();
            if (pending->data.isEmpty())
                socket->disconnectFromHost();
            else
                serve(socket, pending->data);
        };
        auto collect = [socket, pending, finish] {
            if (pending->served)
                return;
            pending->data.append(socket->readAll());
            if (pending->data.contains("\r\n") || pending->data.size() >= max_request_bytes)
                finish();
        };
        connect(socket, &QTcpSocket::readyRead, pending, collect);
        connect(&pending->timer, &QTimer::timeout, pending, finish);
        pending->timer.setSingleShot(true);
        pending->timer.start(read_timeout_ms);
        if (socket->bytesAvailable() > 0)
            collect();
    }
}

void OAuthServer::serve(QTcpSocket* socket, const QByteArray& request)
{
    const int line_end = request.indexOf("\r\n");
    const QList<QByteArray> pieces = (line_end < 0 ? request : request.left(line_end)).split(' ');
    Result r;
    bool state_matches = false;
    if (pieces.size() >= 2) {
        const CallbackQuery query(pieces[1]);
        r.token = query.value("token").value_or(QString());
        r.user = query.value("user").value_or(QString());
        r.error = query.value("error").value_or(QString());
        state_matches = !expected_state_.isEmpty() && query.value("state") == expected_state_;
        // What the service issued is stored and sent back as it stands; a value that
        // cannot be (a line break or NUL would end up in a request header) fails the login.
        if (state_matches && (!query.exact("token") || !query.exact("user")))
            r = {{},
                 {},
                 QStringLiteral("The service sent a token or user name that cannot be used")};
    }
    const bool accepted = state_matches && (!r.token.isEmpty() || !r.error.isEmpty());
    socket->write(result_page(accepted && !r.token.isEmpty()));
    socket->flush();
    socket->disconnectFromHost();
    if (accepted) {
        emit tokenReceived(r);
        stop();
    }
}

OAuthServer::Result run_oauth_login(const QString& base, int timeout_ms)
{
    OAuthServer server;
    OAuthServer::Result result{{}, {}, QStringLiteral("Login timed out")};
    if (!server.start())
        return {{}, {}, QStringLiteral("Failed to bind localhost callback port")};
    const QString state = random_state();
    server.set_expected_state(state);

    QEventLoop loop;
    QObject::connect(
        &server, &OAuthServer::tokenReceived, &server,
        [&](const OAuthServer::Result& r) {
            result = r;
            loop.quit();
        },
        Qt::DirectConnection);
    QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);

    QUrl url(base + QStringLiteral("/auth/login"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("from"), QStringLiteral("desktop"));
    query.addQueryItem(QStringLiteral("port"), QString::number(server.port()));
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    QDesktopServices::openUrl(url);

    loop.exec();
    return result;
}

}  // namespace vexo::upload
