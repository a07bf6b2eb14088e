/*
 * Builds a short-lived certificate authority with the openssl command-line tool and serves canned
 * JSON responses over TLS on 127.0.0.1. TestAuthority runs three openssl steps in its own
 * temporary folder, then loads the CA certificate, server chain and key they produce. HttpsServer
 * puts that chain and key into its TLS configuration. Each accepted socket keeps a buffer until a
 * full request head arrives. The parsed request is then recorded and request_received is emitted;
 * the reply goes out at once or, while held, waits in a queue until release().
 */
#include "support/https_server.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>

namespace vexo::test {

namespace {

// Runs the openssl tool in `dir`; the error text on failure, empty on success.
QString openssl(const QString& dir, const QStringList& args)
{
    // Stdout and stderr are merged so the error text carries whatever openssl printed; a run
    // counts as failed on a 30-second timeout, a crash or a nonzero exit code.
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QStringLiteral("openssl %1: %2 %3")
            .arg(args.join(' '), process.errorString(), QString::fromLocal8Bit(process.readAll()));
    return {};
}

// An unreadable file gives an empty array, which later leaves the certificate or key null and so
// ok() false.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Only the statuses tests use get their standard phrase; any other code, such as 302, is sent with
// the word "Status".
QByteArray reason_phrase(int status)
{
    switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

}  // namespace

TestAuthority::TestAuthority()
{
    // Every openssl step runs with this folder as its working directory, so the relative file
    // names below all land in it and go away with the folder.
    const QString dir = QString::fromStdString(dir_.path().string());
    const QStringList ec_key = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                "-nodes"};
    write_file(dir_ / "server.ext",
               "basicConstraints=CA:FALSE\n"
               "keyUsage=critical,digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n"
               "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    // The order matters: first the self-signed CA, then the server key and signing request, then
    // the signature by ca.key, which needs the outputs of both earlier steps.
    const QList<QStringList> steps = {
        QStringList{"req", "-x509"} + ec_key +
            QStringList{"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj",
                        "/CN=Vexo Test Authority", "-addext", "basicConstraints=critical,CA:TRUE",
                        "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
        QStringList{"req"} + ec_key +
            QStringList{"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"},
        QStringList{"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                    "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile",
                    "server.ext"},
    };
    // Stops at the first failing step with error_ set and every certificate and key still null, so
    // ok() is false.
    for (const QStringList& step : steps) {
        error_ = openssl(dir, step);
        if (!error_.isEmpty())
            return;
    }
    ca_ = QSslCertificate(read_all(dir + "/ca.pem"), QSsl::Pem);
    server_chain_ = QSslCertificate::fromData(read_all(dir + "/server.pem"), QSsl::Pem);
    server_key_ = QSslKey(read_all(dir + "/server.key"), QSsl::Ec, QSsl::Pem);
    // openssl may report success and still leave files that do not parse; that case gets its own
    // message.
    if (!ok())
        error_ = QStringLiteral("openssl's files could not be read");
}

HttpsServer::HttpsServer(const TestAuthority& authority)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(authority.server_chain());
    tls.setPrivateKey(authority.server_key());
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients are not asked for certificates
    server_.setSslConfiguration(tls);
    connect(&server_, &QTcpServer::pendingConnectionAvailable, this, &HttpsServer::on_connection);
    // Port 0 lets the system choose a free port; url() reads it back, and a failed listen shows in
    // listening().
    server_.listen(QHostAddress::LocalHost, 0);
}

QUrl HttpsServer::url(const QString& path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path));
}

void HttpsServer::on_connection()
{
    // Drains every pending connection, since one signal may stand for several.
    while (QTcpSocket* next = server_.nextPendingConnection()) {
        auto* socket = qobject_cast<QSslSocket*>(next);
        // Shared by the lambda so bytes from several readyRead signals of one socket pile up until
        // the head is complete.
        auto buffer = std::make_shared<QByteArray>();
        // The socket deletes itself once the connection closes, from either side; until then
        // waiting_ may hold it.
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // The request is handled as soon as the blank line ending the head is buffered; only
            // the head is parsed, and the buffer is then emptied whole.
            const auto end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            buffer->clear();
            HttpRequest request;
            // Splitting on LF and trimming drops each CR. "GET /status?x=1 HTTP/1.1" gives method
            // GET and path /status?x=1, query included.
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (int i = 1; i < lines.size(); ++i) {
                const auto colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                           lines[i].mid(colon + 1).trimmed());
            }
            // Recorded and signalled before answering, so a test sees the request even while the
            // server is held.
            requests_.append(request);
            emit request_received();
            if (held_)
                waiting_.append({socket, request});
            else
                answer(socket, request);
        });
    }
}

void HttpsServer::answer(QSslSocket* socket, const HttpRequest& request)
{
    // The lookup uses the raw request path, so a query string must be part of the route key;
    // unknown paths get 404 with body "not here".
    const HttpResponse response = routes_.value(request.path, HttpResponse{404, "not here"});
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                       reason_phrase(response.status) + "\r\n";
    // Connection: close together with an exact Content-Length tells the client where the body
    // ends.
    reply += "Content-Type: application/json\r\nConnection: close\r\n";
    reply += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n\r\n";
    reply += response.body;
    socket->write(reply);
    socket->disconnectFromHost();  // after the written bytes are sent
}

void HttpsServer::release()
{
    held_ = false;
    // held_ is cleared first so later requests are answered directly; the queue is moved out and
    // left empty before the answers go out.
    const auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& [socket, request] : waiting)
        answer(socket, request);
}

quint16 closed_port()
{
    // Binds an ephemeral loopback port and frees it again, so the number returned had no listener
    // a moment ago.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace vexo::test
