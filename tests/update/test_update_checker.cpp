/*
 * Tests UpdateChecker against a FakeWebService over HTTPS. checker() makes each checker a child of
 * owner_, aims it at the service's manifest address and trusts the service's certificate
 * authority. Each test scripts the service's answer with a scenario, then calls check(). It waits
 * on QSignalSpy for manifest_ready or manifest_failed and reads the parsed ManifestInfo, the
 * failure text or the requests the service recorded.
 */
#include "update/update_checker.h"
#include "upload/web_host.h"

#include "manifest_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vexo::update;
using vexo::upload::web_host;
using namespace vexo::test;

namespace {

class UpdateCheckerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service_.ok()); }

    // A checker aimed at the stand-in service, trusting its authority.
    UpdateChecker* checker()
    {
        // Owned by owner_, so every checker a test makes is deleted with the fixture.
        auto* checker = new UpdateChecker(&owner_);
        checker->set_manifest_url(manifest_at(service_));
        checker->set_extra_authorities(authority_of(service_));
        return checker;
    }

    FakeWebService service_;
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
    serve_manifest(service_, 200,
                   R"({"version":"1.2.0","zip_url":"https://h/z.zip","zip_sha256":"aa",
                       "exe_url":"https://h/e.exe","exe_sha256":"bb","extra":1})");
    UpdateChecker* c = checker();
    QSignalSpy ready(c, &UpdateChecker::manifest_ready);
    QSignalSpy failed(c, &UpdateChecker::manifest_failed);
    c->check();
    // On a time-out the message shows the first failure text, or an empty one if failed stayed
    // empty, since value() then returns a default QVariant.
    ASSERT_TRUE(ready.wait(10000)) << failed.value(0).value(0).toString().toStdString();
    EXPECT_TRUE(failed.isEmpty());
    const auto info = ready.at(0).at(0).value<ManifestInfo>();
    EXPECT_EQ(info.version, "1.2.0");
    EXPECT_EQ(info.zip_url, "https://h/z.zip");
    EXPECT_EQ(info.zip_sha256, "aa");
    EXPECT_EQ(info.exe_url, "https://h/e.exe");
    EXPECT_EQ(info.exe_sha256, "bb");
    // The body has no preferred member, and the test expects exe in that case.
    EXPECT_EQ(info.preferred, "exe");  // missing member
    EXPECT_TRUE(info.valid);

    const QJsonArray requests = service_.requests();
    // Exactly one GET was recorded, so the checker neither retried nor asked for another path.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0)["method"].toString(), "GET");
    EXPECT_EQ(requests.at(0)["path"].toString(), "/updates/manifest.json");
    EXPECT_EQ(request_headers(requests.at(0), "User-Agent"), QStringList{"VexoClipsPlugin/1.0.1"});
}

TEST_F(UpdateCheckerTest, PreferredMustBeAString)
{
    // A string preferred is kept, while a number is ignored and the reported value is exe.
    for (const auto& [body, preferred] : {std::pair{R"({"version":"2","preferred":"zip"})", "zip"},
                                          std::pair{R"({"version":"2","preferred":3})", "exe"}}) {
        serve_manifest(service_, 200, body);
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
    serve_manifest(service_, 200, R"({"version":"9"})");
    // Built without checker(), so no extra authority is trusted and the handshake fails before any
    // request reaches the service.
    auto* c = new UpdateChecker(&owner_);
    c->set_manifest_url(manifest_at(service_));
    QSignalSpy ready(c, &UpdateChecker::manifest_ready);
    QSignalSpy failed(c, &UpdateChecker::manifest_failed);
    c->check();
    ASSERT_TRUE(failed.wait(10000));
    EXPECT_TRUE(ready.isEmpty());
    EXPECT_FALSE(failed.at(0).at(0).toString().isEmpty());
    EXPECT_TRUE(service_.requests().isEmpty());  // nothing was sent to it
}

// check() returns before any answer, and the thread's event loop keeps running
// while the service takes its time.
TEST_F(UpdateCheckerTest, NeverWaitsOnTheCallersThread)
{
    serve_manifest(service_, 200, R"({"version":"1.0.1"})", 0.5);
    UpdateChecker* c = checker();
    QSignalSpy ready(c, &UpdateChecker::manifest_ready);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);
    c->check();
    // Both checks run before the event loop has turned, so neither the reply nor a timer tick can
    // have arrived yet.
    EXPECT_TRUE(ready.isEmpty());
    EXPECT_EQ(ticks, 0);
    // ready.wait spins the event loop, and that is what lets the 5 ms timer tick during the 0.5 s
    // delay.
    ASSERT_TRUE(ready.wait(10000));
    // Half a second of answers to a 5 ms timer while the request was out.
    EXPECT_GT(ticks, 20);
}

// The manifest is capped: a longer one fails the check, announced or not, and so does a
// version too long to show.
TEST_F(UpdateCheckerTest, AnOversizedManifestOrVersionFailsTheCheck)
{
    const QString manifest = R"({"version":"1.2.0"})";
    // fill pads the body to exactly max_manifest_bytes, and fill + 1 is one byte over.
    // manifest.size() counts UTF-16 units, which equal bytes here because the text is ASCII.
    const qint64 fill = max_manifest_bytes - manifest.size();
    struct Case {
        QString body;
        qint64 pad;
        bool announced;
        QString failure;  // empty: the manifest is read
    };
    const QString too_large = QString("manifest larger than %1 bytes").arg(max_manifest_bytes);
    // The last two cases put 64 and 65 digits in the version, one on each side of its length cap.
    const std::vector<Case> cases = {
        {manifest, fill, true, ""},
        {manifest, fill, false, ""},
        {manifest, fill + 1, true, too_large},
        {manifest, fill + 1, false, too_large},
        {manifest, 64 * max_manifest_bytes, false, too_large},
        {R"({"version":")" + QString(64, '1') + R"("})", 0, true, ""},
        {R"({"version":")" + QString(65, '1') + R"("})", 0, true,
         "manifest version longer than 64 characters"},
    };
    for (const Case& c : cases) {
        service_.set_scenario(QJsonObject{
            {"manifest",
             QJsonObject{{"body", c.body}, {"pad_bytes", c.pad}, {"length", c.announced}}}});
        UpdateChecker* checker_under_test = checker();
        QSignalSpy ready(checker_under_test, &UpdateChecker::manifest_ready);
        QSignalSpy failed(checker_under_test, &UpdateChecker::manifest_failed);
        checker_under_test->check();
        const std::string trace = QString("%1 + %2 blanks, announced %3")
                                      .arg(c.body.left(20))
                                      .arg(c.pad)
                                      .arg(c.announced)
                                      .toStdString();
        // Both spies are watched because each case ends in one signal or the other.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !ready.isEmpty() || !failed.isEmpty(); }, 20000))
            << trace;
        if (c.failure.isEmpty()) {
            ASSERT_EQ(ready.size(), 1)
                << trace << " " << failed.value(0).value(0).toString().toStdString();
            // The expected version is read back from the case's own body, so the padded cases
            // compare 1.2.0 and the 64-digit case compares its digits.
            EXPECT_EQ(ready.at(0).at(0).value<ManifestInfo>().version,
                      QJsonDocument::fromJson(c.body.toUtf8())["version"].toString());
        } else {
            ASSERT_EQ(failed.size(), 1) << trace;
            EXPECT_EQ(failed.at(0).at(0).toString(), c.failure) << trace;
        }
    }
}
