#include "update/update_checker.h"
#include "update/web_host.h"

#include "support/https_server.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vexo::update;
using vexo::test::HttpsServer;
using vexo::test::TestAuthority;

namespace {

class UpdateCheckerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(authority_.ok()) << authority_.error().toStdString();
        ASSERT_TRUE(server_.listening());
    }

    // A checker aimed at the local server, trusting its authority.
    UpdateChecker* checker()
    {
        auto* checker = new UpdateChecker(&owner_);
        checker->set_manifest_url(server_.url("/updates/manifest.json"));
        checker->set_extra_authorities({authority_.ca()});
        return checker;
    }

    TestAuthority authority_;
    HttpsServer server_{authority_};
    QObject owner_;
};

}  // namespace

TEST(UpdateAddresses, LieOnTheConfiguredHttpsHost)
{
    EXPECT_TRUE(web_host().startsWith("https://"));
    EXPECT_EQ(manifest_url(), QUrl(web_host() + "/updates/manifest.json"));
    EXPECT_EQ(install_page_url(), QUrl(web_host() + "/install"));
}

TEST_F(UpdateCheckerTest, ParsesTheManifestAndSendsItsUserAgent)
{
    server_.set_response("/updates/manifest.json",
                         {200, R"({"version":"1.2.0","zip_url":"https://h/z.zip","zip_sha256":"aa",
                                  "exe_url":"https://h/e.exe","exe_sha256":"bb","extra":1})"});
    UpdateChecker* c = checker();
    QSignalSpy ready(c, &UpdateChecker::manifest_ready);
    QSignalSpy failed(c, &UpdateChecker::manifest_failed);
    c->check();
    ASSERT_TRUE(ready.wait(10000)) << failed.value(0).value(0).toString().toStdString();
    EXPECT_TRUE(failed.isEmpty());
    const auto info = ready.at(0).at(0).value<ManifestInfo>();
    EXPECT_EQ(info.version, "1.2.0");
    EXPECT_EQ(info.zip_url, "https://h/z.zip");
    EXPECT_EQ(info.zip_sha256, "aa");
    EXPECT_EQ(info.exe_url, "https://h/e.exe");
    EXPECT_EQ(info.exe_sha256, "bb");
    EXPECT_EQ(info.preferred, "exe");  // missing member
    EXPECT_TRUE(info.valid);

    ASSERT_EQ(server_.requests().size(), 1);
    const auto& request = server_.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, "/updates/manifest.json");
    EXPECT_EQ(request.headers.value("user-agent"), "VexoClipsPlugin/1.0.1");
}

TEST_F(UpdateCheckerTest, PreferredMustBeAString)
{
    for (const auto& [body, preferred] : {std::pair{R"({"version":"2","preferred":"zip"})", "zip"},
                                          std::pair{R"({"version":"2","preferred":3})", "exe"}}) {
        server_.set_response("/updates/manifest.json", {200, body});
        UpdateChecker* c = checker();
        QSignalSpy ready(c, &UpdateChecker::manifest_ready);
        c->check();
        ASSERT_TRUE(ready.wait(10000)) << body;
        EXPECT_EQ(ready.at(0).at(0).value<ManifestInfo>().preferred, preferred) << body;
    }
}

// Certificates are checked: without the test authority the server is a stranger.
TEST_F(UpdateCheckerTest, AnUntrustedCertificateFails)
{
    server_.set_response("/updates/manifest.json", {200, R"({"version":"9"})"});
    auto* c = new UpdateChecker(&owner_);
    c->set_manifest_url(server_.url("/updates/manifest.json"));
    QSignalSpy ready(c, &UpdateChecker::manifest_ready);
    QSignalSpy failed(c, &UpdateChecker::manifest_failed);
    c->check();
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_TRUE(ready.isEmpty());
    EXPECT_FALSE(failed.at(0).at(0).toString().isEmpty());
    EXPECT_TRUE(server_.requests().isEmpty());  // nothing was sent to it
}

// check() returns before any answer, and the thread's event loop keeps running
// while the server sits on the request.
TEST_F(UpdateCheckerTest, NeverWaitsOnTheCallersThread)
{
    server_.set_response("/updates/manifest.json", {200, R"({"version":"1.0.1"})"});
    server_.hold();
    UpdateChecker* c = checker();
    QSignalSpy ready(c, &UpdateChecker::manifest_ready);
    QSignalSpy received(&server_, &HttpsServer::request_received);
    c->check();
    EXPECT_TRUE(ready.isEmpty());
    EXPECT_TRUE(server_.requests().isEmpty());

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);
    ASSERT_TRUE(received.wait(10000));
    const int ticks_at_request = ticks;
    QTest::qWait(50);
    EXPECT_TRUE(ready.isEmpty());  // still held
    EXPECT_GT(ticks, ticks_at_request);
    server_.release();
    ASSERT_TRUE(ready.wait(10000));
}
