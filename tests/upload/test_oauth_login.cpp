// The loopback login listener and the browser login, with the test as the browser: it
// catches the opened address through Qt's URL handler and follows it on its own thread.
#include "account_sandbox.h"
#include "support/fake_web_service.h"
#include "support/login_browser.h"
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
using vexo::test::LoginBrowser;
using vexo::test::page_of;
using vexo::test::send_raw;

TEST(OAuthServer, ServesEachCallbackRequest)
{
    struct Case {
        QByteArray request;
        bool emitted;
        OAuthServer::Result result;
        bool logged_in_page;
    };
    // Only state S1 lets a callback through, whatever the method or path. A token, an error, or
    // both are emitted, and values holding CR, LF or NUL turn into an error. A callback with a
    // wrong or empty state, an empty error alone, or no query at all is answered but emits
    // nothing.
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
        // Form-encoded values are read whole: '+' is a space, %2B a plus.
        {"GET /?token=a+b%2Bc%2F%3D&user=Ada+Lovelace%20I&state=S1 HTTP/1.1\r\n\r\n",
         true,
         {"a b+c/=", "Ada Lovelace I", ""},
         true},
        // A value that would put a line break or NUL into a request header fails the login.
        {"GET /?token=abc%0D%0AX-Evil:%201&state=S1 HTTP/1.1\r\n\r\n",
         true,
         {"", "", "The service sent a token or user name that cannot be used"},
         false},
        {"GET /?token=abc&user=ada%00root&state=S1 HTTP/1.1\r\n\r\n",
         true,
         {"", "", "The service sent a token or user name that cannot be used"},
         false},
        {"GET /?token=abc%0A&state=S2 HTTP/1.1\r\n\r\n", false, {}, false},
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
        // A new server each case, since one that took a callback stops listening.
        OAuthServer server;
        // The state is set before start so that the first request is already checked against it.
        server.set_expected_state("S1");
        ASSERT_TRUE(server.start());
        QSignalSpy spy(&server, &OAuthServer::tokenReceived);
        const QByteArray answer = send_raw(server.port(), c.request);
        const QByteArray page = page_of(answer);
        const std::string label = c.request.toStdString();
        // Every request, taken or not, gets a 200 answer with an exact Content-Length and
        // Connection: close.
        EXPECT_TRUE(answer.startsWith("HTTP/1.1 200 OK\r\n")) << label;
        EXPECT_TRUE(answer.contains("\r\nContent-Length: " + QByteArray::number(page.size()) +
                                    "\r\nConnection: close\r\n\r\n"))
            << label;
        // The logged-in page appears exactly when the emitted result carries a token, even next to
        // an error.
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
        // The probe connects within 2000 ms only if the listener is still open.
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
    // Records when the server drops the connection that never sends anything.
    QSignalSpy dropped(&silent, &QTcpSocket::disconnected);
    silent.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(silent.waitForConnected(2000));

    // A request line that arrives in two pieces is read whole.
    QTcpSocket split;
    split.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(split.waitForConnected(2000));
    // The request line is cut in the middle of the state parameter.
    split.write("GET /?token=abc&st");
    split.flush();
    QTest::qWait(50);
    // After 50 ms a partial line has emitted nothing.
    EXPECT_EQ(received.count(), 0);
    split.write("ate=S1 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(received.wait(5000));
    // Served while the silent connection still waits for its time-out.
    EXPECT_EQ(dropped.count(), 0);
    EXPECT_EQ(received.at(0).at(0).value<OAuthServer::Result>().token, "abc");
    // The silent connection is dropped after read_timeout_ms, with 5000 ms of margin.
    EXPECT_TRUE(dropped.wait(OAuthServer::read_timeout_ms + 5000));
}

TEST(OAuthLogin, StoresTheAccountTheServiceSendsBack)
{
    AccountSandbox sandbox;
    FakeWebService service(FakeWebService::Transport::plain_http);
    ASSERT_TRUE(service.ok());
    // An empty token and user with the service's base is how login learns which service to open.
    ASSERT_TRUE(save_auth({"", "", service.base()}));
    // The browser sends the forged requests to the listener before following the real address.
    LoginBrowser browser;
    // A page that knows the port tries to sign the user in to another account first.
    browser.forged = {"GET /?token=evil&user=mallory HTTP/1.1\r\n\r\n",
                      "GET /?token=evil&user=mallory&state=guess HTTP/1.1\r\n\r\n"};
    QString error;
    // login blocks until the browser's callback is taken, then stores the account.
    ASSERT_TRUE(ClipsUploader().login(&error)) << error.toStdString();
    ASSERT_EQ(browser.opened.size(), 1);
    const QUrl url = browser.opened[0];
    EXPECT_EQ(url.toString(QUrl::RemoveQuery), service.base() + "/auth/login");
    const QUrlQuery query(url);
    // Exactly three items in this order: from=desktop, then port, then state.
    ASSERT_EQ(query.queryItems().size(), 3);
    EXPECT_EQ(query.queryItems()[0], qMakePair(QString("from"), QString("desktop")));
    EXPECT_EQ(query.queryItems()[1].first, "port");
    EXPECT_EQ(query.queryItems()[2].first, "state");
    // The state is 32 characters long.
    EXPECT_EQ(query.queryItemValue("state").size(), 32);
    // Each forged request got a failure page, and the stored account below is the service's.
    for (const QByteArray& page : browser.forged_answers)
        EXPECT_TRUE(page.contains("Login failed"));

    const AuthInfo account = load_auth();
    // The service's default callback issues tok-1 for ada.
    EXPECT_EQ(account.token, "tok-1");
    EXPECT_EQ(account.username, "ada");
    EXPECT_EQ(account.base, service.base());
}

TEST(OAuthLogin, StoresTheTokenExactlyAsTheServiceIssuedIt)
{
    AccountSandbox sandbox;
    FakeWebService service(FakeWebService::Transport::plain_http);
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(save_auth({"", "", service.base()}));
    // Tokens with characters that form or percent encoding treat specially, plus non-ASCII text.
    const QStringList tokens = {"abc+def/ghi==",
                                "tok en",
                                "100%25%",
                                "a\"b'c",
                                "a;b=c&d",
                                "%2B+%20",
                                "jeton-\u00e9t\u00e9-\u043a\u043b\u044e\u0447-\U0001F511"};
    // Form encoding ('+' for a space) and plain percent encoding (%20).
    for (const char* encoding : {"form", "percent"}) {
        for (const QString& token : tokens) {
            const std::string label = std::string(encoding) + " " + token.toStdString();
            // The scenario sets the callback's token and user and how the service encodes them.
            service.set_scenario(
                {{"callback", QJsonObject{{"token", token}, {"user", "Ada Lovelace"}}},
                 {"callback_encoding", encoding}});
            // A fresh browser for each login, since each one records the address it opened.
            LoginBrowser browser;
            QString error;
            ASSERT_TRUE(ClipsUploader().login(&error)) << label << error.toStdString();
            const AuthInfo account = load_auth();
            // The stored token equals the issued one character for character.
            EXPECT_EQ(account.token, token) << label;
            EXPECT_EQ(account.username, "Ada Lovelace") << label;
        }
    }
}

TEST(OAuthLogin, FailsWithTheServicesErrorOrWhenTheAccountCannotBeStored)
{
    AccountSandbox sandbox;
    FakeWebService service(FakeWebService::Transport::plain_http);
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(save_auth({"", "", service.base()}));
    {
        // The callback carries only an error, which login passes back as its message.
        service.set_scenario({{"callback", QJsonObject{{"error", "access_denied"}}}});
        LoginBrowser browser;
        QString error;
        EXPECT_FALSE(ClipsUploader().login(&error));
        EXPECT_EQ(error, "access_denied");
    }
    // The account file cannot be replaced (its folder is read-only).
    vexo::test::ScopedReadOnlyFolder read_only(sandbox.data_dir());
    // Without a read-only mount the storage failure cannot be produced.
    if (!read_only.ok())
        GTEST_SKIP() << "mounting is not allowed here (needs root)";
    // The default scenario makes the callback succeed, so only storing the account fails.
    service.set_scenario({});
    LoginBrowser browser;
    QString error;
    EXPECT_FALSE(ClipsUploader().login(&error));
    EXPECT_TRUE(error.contains("could not be stored")) << error.toStdString();
    // The earlier empty token is still what the file holds, so the failed save left it as it was.
    EXPECT_TRUE(load_auth().token.isEmpty());
}

TEST(OAuthLogin, TimesOutWhenTheBrowserNeverComesBack)
{
    // A browser built with false records the opened address but never follows it.
    LoginBrowser browser(false);
    const OAuthServer::Result r = run_oauth_login("https://127.0.0.1:9", 300);
    EXPECT_EQ(r.error, "Login timed out");
    EXPECT_TRUE(r.token.isEmpty());
    // The login address was still opened once before the wait ran out.
    EXPECT_EQ(browser.opened.size(), 1);
}
