// The loopback login listener and the browser login, with the test as the browser: it
// catches the opened address through Qt's URL handler and follows it on its own thread.
#include "account_sandbox.h"
#include "support/fake_web_service.h"
#include "support/temp_dir.h"
#include "upload/auth_store.h"
#include "upload/clips_uploader.h"
#include "upload/http_client.h"
#include "upload/oauth_server.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace vexo::upload;
using vexo::test::AccountSandbox;
using vexo::test::FakeWebService;

namespace {

// Sends raw bytes to the listener and returns its whole answer (the listener runs on this
// thread, so the wait spins the event loop).
QByteArray send_raw(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    QByteArray answer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(request);
    loop.exec();
    return answer + socket.readAll();
}

QByteArray page_of(const QByteArray& answer)
{
    return answer.mid(answer.indexOf("\r\n\r\n") + 4);
}

// The "browser": follows the login address from a thread of its own while the login waits
// in its nested event loop; the stand-in service sends it back to the listener.
class Browser : public QObject {
    Q_OBJECT
public:
    explicit Browser(bool follow = true) : follow_(follow)
    {
        QDesktopServices::setUrlHandler("http", this, "open");
        QDesktopServices::setUrlHandler("https", this, "open");
    }
    ~Browser() override
    {
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
        for (std::thread& t : threads_)
            t.join();
    }
    // Requests sent straight to the listener before the real callback.
    QList<QByteArray> forged;
    QList<QUrl> opened;
    QByteArray final_page;
    QList<QByteArray> forged_answers;

public slots:
    void open(const QUrl& url)
    {
        opened << url;
        if (!follow_)
            return;
        const quint16 port = QUrlQuery(url).queryItemValue("port").toUShort();
        for (const QByteArray& request : forged)
            forged_answers << page_of(send_raw(port, request));
        threads_.emplace_back(
            [this, url] { http_request("GET", url.toString(), {}, {}, &final_page); });
    }

private:
    bool follow_;
    std::vector<std::thread> threads_;
};

}  // namespace

TEST(OAuthServer, ServesEachCallbackRequest)
{
    struct Case {
        QByteArray request;
        bool emitted;
        OAuthServer::Result result;
        bool logged_in_page;
    };
    const std::vector<Case> cases = {
        {"GET /?token=abc&user=ada&state=S1 HTTP/1.1\r\nHost: x\r\n\r\n",
         true,
         {"abc", "ada", ""},
         true},
        {"GET /?error=access%20denied&state=S1 HTTP/1.1\r\n\r\n",
         true,
         {"", "", "access denied"},
         false},
        {"GET /?token=abc&error=odd&state=S1 HTTP/1.1\r\n\r\n", true, {"abc", "", "odd"}, true},
        {"POST /any/other/path?token=abc&state=S1 HTTP/1.1\r\n\r\nbody",
         true,
         {"abc", "", ""},
         true},
        {"GET /?error=&state=S1 HTTP/1.1\r\n\r\n", false, {}, false},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", false, {}, false},
        {"NOBLANKS\r\n\r\n", false, {}, false},
        // A page of anyone's can send the browser here: without the login's state nothing
        // is taken.
        {"GET /?token=evil&user=mallory HTTP/1.1\r\n\r\n", false, {}, false},
        {"GET /?token=evil&state=S2 HTTP/1.1\r\n\r\n", false, {}, false},
        {"GET /?error=x&state= HTTP/1.1\r\n\r\n", false, {}, false},
    };
    for (const Case& c : cases) {
        OAuthServer server;
        server.set_expected_state("S1");
        ASSERT_TRUE(server.start());
        QSignalSpy spy(&server, &OAuthServer::tokenReceived);
        const QByteArray answer = send_raw(server.port(), c.request);
        const QByteArray page = page_of(answer);
        const std::string label = c.request.toStdString();
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << label;
        EXPECT_TRUE(answer.contains("\r\nContent-Length: " + QByteArray::number(page.size()) +
                                    "\r\nConnection: close\r\n\r\n"))
            << label;
        EXPECT_TRUE(page.contains(c.logged_in_page ? "<h2>Logged in \xe2\x80\x94 you can close"
                                                   : "<h2>Login failed \xe2\x80\x94 you can close"))
            << label;
        ASSERT_EQ(spy.count(), c.emitted ? 1 : 0) << label;
        if (c.emitted) {
            const auto r = spy.at(0).at(0).value<OAuthServer::Result>();
            EXPECT_EQ(r.token, c.result.token) << label;
            EXPECT_EQ(r.user, c.result.user) << label;
            EXPECT_EQ(r.error, c.result.error) << label;
        }
        // The listener closes after a taken callback and keeps waiting otherwise.
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, server.port());
        EXPECT_EQ(probe.waitForConnected(2000), !c.emitted) << label;
    }
}

TEST(OAuthServer, ASilentConnectionHoldsUpNoOneAndIsDroppedLater)
{
    OAuthServer server;
    server.set_expected_state("S1");
    ASSERT_TRUE(server.start());
    QSignalSpy received(&server, &OAuthServer::tokenReceived);
    QTcpSocket silent;
    QSignalSpy dropped(&silent, &QTcpSocket::disconnected);
    silent.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(silent.waitForConnected(2000));

    // A request line that arrives in two pieces is read whole.
    QTcpSocket split;
    split.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(split.waitForConnected(2000));
    split.write("GET /?token=abc&st");
    split.flush();
    QTest::qWait(50);
    EXPECT_EQ(received.count(), 0);
    split.write("ate=S1 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(received.wait(5000));
    // Served while the silent connection still waits for its time-out.
    EXPECT_EQ(dropped.count(), 0);
    EXPECT_EQ(received.at(0).at(0).value<OAuthServer::Result>().token, "abc");
    EXPECT_TRUE(dropped.wait(OAuthServer::read_timeout_ms + 5000));
}

TEST(OAuthLogin, StoresTheAccountTheServiceSendsBack)
{
    AccountSandbox sandbox;
    FakeWebService service(FakeWebService::Transport::plain_http);
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(save_auth({"", "", service.base()}));
    Browser browser;
    // A page that knows the port tries to sign the user in to another account first.
    browser.forged = {"GET /?token=evil&user=mallory HTTP/1.1\r\n\r\n",
                      "GET /?token=evil&user=mallory&state=guess HTTP/1.1\r\n\r\n"};
    QString error;
    ASSERT_TRUE(ClipsUploader().login(&error)) << error.toStdString();
    ASSERT_EQ(browser.opened.size(), 1);
    const QUrl url = browser.opened[0];
    EXPECT_EQ(url.toString(QUrl::RemoveQuery), service.base() + "/auth/login");
    const QUrlQuery query(url);
    ASSERT_EQ(query.queryItems().size(), 3);
    EXPECT_EQ(query.queryItems()[0], qMakePair(QString("from"), QString("desktop")));
    EXPECT_EQ(query.queryItems()[1].first, "port");
    EXPECT_EQ(query.queryItems()[2].first, "state");
    EXPECT_EQ(query.queryItemValue("state").size(), 32);
    for (const QByteArray& page : browser.forged_answers)
        EXPECT_TRUE(page.contains("Login failed"));

    const AuthInfo account = load_auth();
    EXPECT_EQ(account.token, "tok-1");
    EXPECT_EQ(account.username, "ada");
    EXPECT_EQ(account.base, service.base());
}

TEST(OAuthLogin, FailsWithTheServicesErrorOrWhenTheAccountCannotBeStored)
{
    AccountSandbox sandbox;
    FakeWebService service(FakeWebService::Transport::plain_http);
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(save_auth({"", "", service.base()}));
    {
        service.set_scenario({{"callback", QJsonObject{{"error", "access_denied"}}}});
        Browser browser;
        QString error;
        EXPECT_FALSE(ClipsUploader().login(&error));
        EXPECT_EQ(error, "access_denied");
    }
    // The account file cannot be replaced (its folder is read-only).
    vexo::test::ScopedReadOnlyFolder read_only(sandbox.data_dir());
    if (!read_only.ok())
        GTEST_SKIP() << "mounting is not allowed here (needs root)";
    service.set_scenario({});
    Browser browser;
    QString error;
    EXPECT_FALSE(ClipsUploader().login(&error));
    EXPECT_TRUE(error.contains("could not be stored")) << error.toStdString();
    EXPECT_TRUE(load_auth().token.isEmpty());
}

TEST(OAuthLogin, TimesOutWhenTheBrowserNeverComesBack)
{
    Browser browser(false);
    const OAuthServer::Result r = run_oauth_login("https://127.0.0.1:9", 300);
    EXPECT_EQ(r.error, "Login timed out");
    EXPECT_TRUE(r.token.isEmpty());
    EXPECT_EQ(browser.opened.size(), 1);
}

#include "test_oauth_login.moc"
