// The libcurl request functions against the stand-in service on loopback HTTPS.
#include "support/fake_web_service.h"
#include "support/temp_dir.h"
#include "upload/http_client.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

using vexo::test::FakeWebService;
using vexo::test::request_body;
using vexo::test::request_headers;
using namespace vexo::upload;

namespace {

// Lowercase hex MD5 of the bytes, used to predict the ETag the service returns for a received
// body.
QString md5_hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// An answer carrying exactly these header lines.
QString etag_url(const FakeWebService& service, const QJsonArray& headers)
{
    // The header list goes as compact JSON, percent-encoded into the h query parameter; the etag
    // endpoint answers with those lines verbatim.
    return service.base() + "/etag?h=" +
           QString::fromLatin1(
               QUrl::toPercentEncoding(QJsonDocument(headers).toJson(QJsonDocument::Compact)));
}

}  // namespace

TEST(HttpRequest, OnlyExactPostAndPutSendTheBody)
{
    FakeWebService service;
    ASSERT_TRUE(service.ok());
    struct Case {
        const char* method;
        const char* sent;
        bool body_sent;
    };
    // Method matching is exact and case-sensitive. Only "POST" and "PUT" keep their method and
    // send the body; "get", "Post", "DELETE" and any other method go out as a body-less GET.
    const std::vector<Case> cases = {{"POST", "POST", true}, {"PUT", "PUT", true},
                                     {"GET", "GET", false},  {"get", "GET", false},
                                     {"Post", "GET", false}, {"DELETE", "GET", false}};
    for (const Case& c : cases) {
        // Clearing the scenario also empties the request log, so each case sees only its own
        // request.
        service.set_scenario({});
        QByteArray response;
        const int status = http_request(c.method, service.base() + "/status/200", "payload",
                                        {"Content-Type: text/plain"}, &response);
        EXPECT_EQ(status, 200) << c.method;
        EXPECT_EQ(response, "status body") << c.method;
        const QJsonArray log = service.requests();
        ASSERT_EQ(log.size(), 1) << c.method;
        EXPECT_EQ(log[0].toObject().value("method").toString(), c.sent) << c.method;
        EXPECT_EQ(request_body(log[0]), c.body_sent ? "payload" : "") << c.method;
    }
}

TEST(HttpRequest, SendsTheThreeFixedHeadersThenTheCallersInOrder)
{
    FakeWebService service;
    ASSERT_TRUE(service.ok());
    QByteArray response;
    // With no caller headers, only the fixed ones are sent.
    ASSERT_EQ(http_request("GET", service.base() + "/status/204", {}, {}, &response), 204);
    ASSERT_EQ(http_request("GET", service.base() + "/status/204", {},
                           {"Authorization: Bearer t1", "X-One: 1"}, &response),
              204);
    const QJsonArray log = service.requests();
    ASSERT_EQ(log.size(), 2);
    // Collects header names in the order the service received them.
    auto names = [](const QJsonValue& request) {
        QStringList list;
        for (const QJsonValue& h : request.toObject().value("headers").toArray())
            list << h.toArray().at(0).toString();
        return list;
    };
    // Host comes first, then User-Agent, Accept and Accept-Language, then the caller's headers in
    // the order given.
    EXPECT_EQ(names(log[0]), QStringList({"Host", "User-Agent", "Accept", "Accept-Language"}));
    EXPECT_EQ(names(log[1]), QStringList({"Host", "User-Agent", "Accept", "Accept-Language",
                                          "Authorization", "X-One"}));
    EXPECT_EQ(request_headers(log[0], "User-Agent"),
              QStringList{"Mozilla/5.0 (Windows NT 10.0; Win64; x64) VexoReplays/1.0"});
    EXPECT_EQ(request_headers(log[0], "Accept"), QStringList{"application/json, */*"});
    EXPECT_EQ(request_headers(log[0], "Accept-Language"), QStringList{"en-US,en;q=0.9"});
}

TEST(HttpRequest, ErrorStatusesComeBackWithTheirBodyAndRedirectsAreFollowed)
{
    FakeWebService service;
    ASSERT_TRUE(service.ok());
    // Error statuses are not failures: the code is returned together with the answer's body.
    for (int code : {401, 500}) {
        QByteArray response;
        EXPECT_EQ(http_request("GET", service.base() + "/status/" + QString::number(code), {}, {},
                               &response),
                  code);
        EXPECT_EQ(response, "status body");
    }
    QByteArray response;
    // The redirect is followed, and the status of the final answer (201) is returned, not the 3xx.
    EXPECT_EQ(http_request("GET", service.base() + "/redirect?to=/status/201", {}, {}, &response),
              201);
    EXPECT_EQ(response, "status body");
}

TEST(HttpRequest, ProgressReportsOnlyTheBodySentAndAbortStopsAtOnce)
{
    FakeWebService service;
    ASSERT_TRUE(service.ok());
    std::vector<double> seen;
    auto record = [&seen](double f) { seen.push_back(f); };
    QByteArray response;
    // A GET sends no body, so the callback is never called.
    ASSERT_EQ(http_request("GET", service.base() + "/status/200", {}, {}, &response, record), 200);
    EXPECT_TRUE(seen.empty());

    // With a 300000-byte body, every reported fraction lies between 0 and 1, and the last one is
    // 1.0.
    ASSERT_EQ(http_request("POST", service.base() + "/status/200", QByteArray(300000, 'x'),
                           {"Content-Type: application/octet-stream"}, &response, record),
              200);
    ASSERT_FALSE(seen.empty());
    for (double f : seen) {
        EXPECT_GE(f, 0.0);
        EXPECT_LE(f, 1.0);
    }
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);

    // The abort flag is already set before the call.
    const std::atomic<bool> abort{true};
    service.set_scenario({});
    // 0 is the status for any request that ends without an HTTP answer, here an abort.
    EXPECT_EQ(http_request("POST", service.base() + "/status/200", "x", {}, &response, {}, &abort),
              0);
}

TEST(HttpRequest, AnUntrustedAuthorityFailsVerification)
{
    FakeWebService service;
    ASSERT_TRUE(service.ok());
    // The CA file setting is process-wide; with it empty the service's certificate is not trusted
    // and both calls return 0.
    set_trusted_ca_file({});
    QByteArray response;
    EXPECT_EQ(http_request("GET", service.base() + "/status/200", {}, {}, &response), 0);
    EXPECT_EQ(put_presigned(service.base() + "/storage/single", "x", 1).status, 0);
    // The service's CA is restored for the tests that follow.
    set_trusted_ca_file(service.ca_file());
    // The empty log shows verification failed before any request reached the service.
    EXPECT_TRUE(service.requests().isEmpty());
}

// Only HTTPS leaves the machine: other schemes, remote plain HTTP and redirects to them fail
// with status 0 and reach nothing.
TEST(HttpRequest, OnlyHttpsOrLoopbackPlainHttpIsSpoken)
{
    FakeWebService service;
    // A second service speaking plain HTTP on loopback.
    FakeWebService plain(FakeWebService::Transport::plain_http);
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(plain.ok());
    const QString plain_port = QString::number(plain.port());
    const QString to_remote_http = "http://remote.localhost:" + plain_port + "/status/200";
    struct Case {
        QString url;
        int status;
    };
    // Loopback plain HTTP works directly and through its own redirects. Other schemes and a remote
    // plain host fail, as does any redirect from HTTPS to them, even to the loopback URL that
    // works when asked directly.
    const std::vector<Case> cases = {
        {plain.base() + "/status/200", 200},
        {"http://localhost:" + plain_port + "/status/200", 200},
        {plain.base() + "/redirect?to=" + QUrl::toPercentEncoding(plain.base() + "/status/201"),
         201},
        {"file:///etc/hostname", 0},
        {"ftp://127.0.0.1:" + plain_port + "/x", 0},
        // A host name outside loopback (this one would still resolve to this machine).
        {to_remote_http, 0},
        {service.base() + "/redirect?to=file:///etc/hostname", 0},
        {service.base() + "/redirect?to=" + QUrl::toPercentEncoding(to_remote_http), 0},
        {service.base() + "/redirect?to=" + QUrl::toPercentEncoding(plain.base() + "/status/200"),
         0},
        {service.base() +
             "/redirect?to=" + QUrl::toPercentEncoding("ftp://127.0.0.1:" + plain_port + "/x"),
         0},
    };
    for (const Case& c : cases) {
        // Only the plain service's log is cleared, since it is the one the refusal check reads.
        plain.set_scenario({});
        QByteArray response;
        EXPECT_EQ(http_request("GET", c.url, {}, {}, &response), c.status) << c.url.toStdString();
        // put_presigned keeps the same scheme and host rules as http_request.
        EXPECT_EQ(put_presigned(c.url, "x", 1).status, c.status) << c.url.toStdString();
        if (c.status == 0) {
            // Nothing reached the plain service, so a refused address, whether asked directly or
            // reached by redirect, is never connected to.
            EXPECT_TRUE(plain.requests().isEmpty()) << c.url.toStdString();
        }
    }
}

TEST(PutPresigned, ReadsTheEtagHeaderInAnyCaseAndKeepsTheLastOne)
{
    FakeWebService service;
    ASSERT_TRUE(service.ok());
    // A list of arrays, not an array of arrays: clang reads {QJsonArray{...}} as a copy
    // of the inner array where g++ nests it.
    struct Case {
        std::vector<QJsonArray> headers;
        QString etag;
    };
    // The name is matched case-insensitively but whole, so X-ETag-Like does not count. The value
    // is trimmed of spaces but keeps its quotes, a repeated header gives its last value, and no
    // header gives an empty etag.
    const std::vector<Case> cases = {
        {{QJsonArray{"ETag", "\"abc\""}}, "\"abc\""},
        {{QJsonArray{"etag", "\"abc\""}}, "\"abc\""},
        {{QJsonArray{"ETAG", "  plain  "}}, "plain"},
        {{QJsonArray{"ETag", "\"one\""}, QJsonArray{"ETag", "\"two\""}}, "\"two\""},
        {{QJsonArray{"X-ETag-Like", "no"}}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        QJsonArray headers;
        for (const QJsonArray& header : c.headers)
            headers.append(header);
        // The body is the 4 bytes of "body".
        const PutResult r = put_presigned(etag_url(service, headers), "body", 4);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.etag, c.etag) << QJsonDocument(headers).toJson().toStdString();
    }
}

TEST(PutPresigned, SendsOnlyTheBytesWithoutHeadersOfOurOwn)
{
    FakeWebService service;
    ASSERT_TRUE(service.ok());
    const QByteArray data = "clip bytes";
    // Only the first 5 of the 10 bytes are given, so the size argument, not the end of the string,
    // decides what is sent.
    const PutResult r = put_presigned(service.base() + "/storage/single", data.constData(), 5);
    EXPECT_EQ(r.status, 200);
    // The service's ETag is the quoted MD5 of the body it received, which pins the exact bytes.
    EXPECT_EQ(r.etag, "\"" + md5_hex("clip ") + "\"");
    const QJsonArray log = service.requests();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].toObject().value("method").toString(), "PUT");
    EXPECT_EQ(request_body(log[0]), "clip ");
    // No User-Agent, Authorization or Content-Type is added, and no Expect header either.
    for (const char* header : {"User-Agent", "Authorization", "Content-Type", "Expect"})
        EXPECT_TRUE(request_headers(log[0], header).isEmpty()) << header;
    // Content-Length equals the size given.
    EXPECT_EQ(request_headers(log[0], "Content-Length"), QStringList{"5"});
}

TEST(PutPresigned, AFailedConnectionGivesStatusZeroAndNoEtag)
{
    QTcpServer closed;
    // Listening reserves a free loopback port; closing it right after leaves the port refusing
    // connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString url = QString("https://127.0.0.1:%1/x").arg(closed.serverPort());
    closed.close();
    const PutResult r = put_presigned(url, "x", 1);
    EXPECT_EQ(r.status, 0);
    // A failed connection leaves the etag empty.
    EXPECT_TRUE(r.etag.isEmpty());
}

TEST(PutPresignedFile, StreamsExactlyItsRangeAndAgainAfterARedirect)
{
    FakeWebService service;
    ASSERT_TRUE(service.ok());
    vexo::test::TempDir dir;
    QByteArray content;
    // A repeating alphabet makes any shift of the range change its MD5.
    for (int i = 0; i < 300000; ++i)
        content.append(char('a' + i % 26));
    const auto file = vexo::test::write_file(dir / "clip.mp4", content.toStdString());

    // Offset 1000 with length 250000 sends bytes 1000 through 250999 of the file.
    const PutResult part =
        put_presigned_file(service.base() + "/storage/part/2", file, 1000, 250000);
    EXPECT_EQ(part.status, 200);
    EXPECT_EQ(part.etag, "\"" + md5_hex(content.mid(1000, 250000)) + "\"");

    // A 307 keeps the method: the body is sent again from its start.
    const PutResult redirected = put_presigned_file(
        service.base() + "/redirect?code=307&to=/storage/part/3", file, 7, 100000);
    // The ETag matches bytes 7 to 100006, so the body was sent again from its start to the
    // redirect target, not resumed.
    EXPECT_EQ(redirected.status, 200);
    EXPECT_EQ(redirected.etag, "\"" + md5_hex(content.mid(7, 100000)) + "\"");

    // A range past the end of the file, or a file that is not there, sends nothing whole.
    EXPECT_EQ(put_presigned_file(service.base() + "/storage/part/4", file, 299000, 5000).status, 0);
    // Like the range above, which ends at 299000 + 5000 = 304000, 4000 bytes past the 300000-byte
    // file, a missing file gives status 0.
    EXPECT_EQ(
        put_presigned_file(service.base() + "/storage/part/5", dir / "gone.mp4", 0, 10).status, 0);
}

// The address's own host decides, at the first request and at every redirect: plain HTTP
// goes straight to a loopback host or nowhere, whatever proxy the environment names.
TEST(HttpRequest, PlainHttpNeverGoesThroughAProxyNorToARemoteHost)
{
    FakeWebService service;
    FakeWebService plain(FakeWebService::Transport::plain_http);
    FakeWebService proxy(FakeWebService::Transport::loopback_proxy);
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(plain.ok());
    ASSERT_TRUE(proxy.ok());
    // A remote host name reached over plain HTTP.
    const QString remote = "http://remote.example/put";
    // Builds a redirect on the given service with the given status code to a percent-encoded
    // target.
    auto redirect = [](const QString& from, const char* code, const QString& to) {
        return from + "/redirect?code=" + code + "&to=" + QUrl::toPercentEncoding(to);
    };
    struct Case {
        QString url;
        int status;
        int plain_requests;  // what the loopback service received from the GET and the PUT
    };
    // Redirects from the loopback service are received for both the GET and the PUT (2), but their
    // remote targets are refused. A loopback redirect to localhost counts the redirect and its
    // target for each call (4), and an HTTPS redirect to a remote plain host never reaches the
    // plain service.
    const std::vector<Case> cases = {
        {remote, 0, 0},
        {redirect(plain.base(), "302", remote), 0, 2},
        {redirect(plain.base(), "307", remote), 0, 2},
        {redirect(service.base(), "307", remote), 0, 0},
        // Loopback itself: straight to the service, not by way of the proxy.
        {plain.base() + "/status/200", 200, 2},
        {redirect(plain.base(), "307",
                  "http://localhost:" + QString::number(plain.port()) + "/status/201"),
         201, 4},
    };
    // Without and with the usual exemption of this machine from the proxy.
    for (const std::optional<std::string>& no_proxy :
         {std::optional<std::string>(), std::optional<std::string>("127.0.0.1,localhost")}) {
        for (const Case& c : cases) {
            const std::string trace = c.url.toStdString() + " no_proxy=" + no_proxy.value_or("");
            plain.set_scenario({});
            proxy.set_scenario({});
            // -1 marks a call that never ran.
            int get_status = -1;
            int put_status = -1;
            {
                // Both variables are restored when this block ends, so they apply only to the two
                // calls.
                vexo::test::ScopedEnv via_proxy("http_proxy", proxy.base().toStdString());
                vexo::test::ScopedEnv exempt("no_proxy", no_proxy);
                QByteArray response;
                get_status = http_request("GET", c.url, {}, {}, &response);
                put_status = put_presigned(c.url, "clip bytes", 10).status;
            }
            EXPECT_EQ(get_status, c.status) << trace;
            EXPECT_EQ(put_status, c.status) << trace;
            // The proxy received nothing in any case, whether or not this machine is exempted.
            EXPECT_TRUE(proxy.requests().isEmpty()) << trace;
            EXPECT_EQ(plain.requests().size(), c.plain_requests) << trace;
        }
    }
}

// API answers are held in memory: one past the cap fails the request, announced or not.
TEST(HttpRequest, AnAnswerPastTheCapFailsTheRequest)
{
    FakeWebService service;
    ASSERT_TRUE(service.ok());
    struct Case {
        std::int64_t bytes;
        bool announced;
        int status;
    };
    // Exactly the cap succeeds and one byte more fails, whether or not the size is announced in
    // advance. 64 times the cap unannounced also fails.
    const std::vector<Case> cases = {{max_api_answer_bytes, true, 200},
                                     {max_api_answer_bytes + 1, true, 0},
                                     {max_api_answer_bytes, false, 200},
                                     {max_api_answer_bytes + 1, false, 0},
                                     {64 * max_api_answer_bytes, false, 0}};
    for (const Case& c : cases) {
        // length=1 has the service announce Content-Length; length=0 leaves it out.
        const QString url = service.base() + "/big?bytes=" + QString::number(c.bytes) +
                            "&length=" + (c.announced ? "1" : "0");
        QByteArray response;
        EXPECT_EQ(http_request("GET", url, {}, {}, &response), c.status) << url.toStdString();
        // Even a failed request never holds more than the cap, so the limit is applied while the
        // answer arrives.
        EXPECT_LE(response.size(), max_api_answer_bytes) << url.toStdString();
        if (c.status == 200) {
            EXPECT_EQ(response.size(), c.bytes);
        }
    }
}

TEST(HttpRequest, AnAnswerThatStopsComingFailsAtTheStallLimit)
{
    FakeWebService service;
    ASSERT_TRUE(service.ok());
    // The stall limit is a process-wide setting in seconds.
    set_api_stall_seconds(1);
    QByteArray response;
    // The answer would complete after 20 s of silence; the limit ends it first.
    const int status = http_request("GET", service.base() + "/hang?s=20", {}, {}, &response);
    // Reset right after the call, before any check can end the test.
    set_api_stall_seconds(0);
    EXPECT_EQ(status, 0);
    // The byte that arrived before the silence stays in response although the call fails.
    EXPECT_EQ(response, "h");
}
