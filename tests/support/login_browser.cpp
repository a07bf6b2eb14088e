/*
 * Plays the browser side of a login test. LoginBrowser registers itself as Qt's handler for http
 * and https addresses and records each one opened. With follow on, it sends the forged raw
 * requests to the port in the address's query, then fetches the address on a thread of its own.
 * The destructor unregisters the handlers and joins those threads. send_raw and page_of read raw
 * listener answers.
 */
#include "support/login_browser.h"

#include "upload/http_client.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

namespace vexo::test {

QByteArray send_raw(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    QEventLoop loop;
    // Waits until the listener closes the connection or ten seconds pass.
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(request);
    loop.exec();
    // Adds any bytes that arrived after the last readyRead.
    return answer + socket.readAll();
}

QByteArray page_of(const QByteArray& answer)
{
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

LoginBrowser::LoginBrowser(bool follow) : follow_(follow)
{
    // "open" must match the public slot name for QDesktopServices to call it.
    QDesktopServices::setUrlHandler("http", this, "open");
    QDesktopServices::setUrlHandler("https", this, "open");
}

LoginBrowser::~LoginBrowser()
{
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("https");
    for (std::thread& t : threads_)
        t.join();
}

void LoginBrowser::open(const QUrl& url)
{
    opened << url;
    if (on_open)
        on_open(url);
    if (!follow_)
        return;
    // The port comes from the address's "port" query item; a missing one gives 0.
    const quint16 port = QUrlQuery(url).queryItemValue("port").toUShort();
    for (const QByteArray& request : forged)
        forged_answers << page_of(send_raw(port, request));
    // final_page is written from this thread, so read it only after the destructor has joined it.
    threads_.emplace_back(
        [this, url] { upload::http_request("GET", url.toString(), {}, {}, &final_page); });
}

}  // namespace vexo::test
