// fetch_me and fetch_avatar against the stand-in service.
#include "account_sandbox.h"
#include "support/fake_web_service.h"
#include "upload/account_queries.h"
#include "upload/auth_store.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vexo::upload;
using vexo::test::AccountSandbox;
using vexo::test::FakeWebService;
using vexo::test::request_headers;

TEST(AccountQueries, FetchMeReadsTheUserOfTheStoredToken)
{
    // The sandbox is created before any account call so that save_auth and fetch_me use its
    // account file and not the user's; it is declared first, so it is destroyed last.
    AccountSandbox sandbox;
    FakeWebService service;
    // ok() is false when the service could not start; asserting here stops the test before request
    // failures would hide that cause.
    ASSERT_TRUE(service.ok());

    EXPECT_TRUE(fetch_me().id.isEmpty());  // no account: no request
    EXPECT_TRUE(service.requests().isEmpty());

    // Storing the service's own base as the account's base is what sends fetch_me to this server;
    // the token then travels as a Bearer header.
    ASSERT_TRUE(save_auth({"good-token", "ada", service.base()}));
    const UserInfo me = fetch_me();
    EXPECT_EQ(me.id, "42");
    EXPECT_EQ(me.username, "ada");
    EXPECT_EQ(me.avatar, "abc123");
    const QJsonArray log = service.requests();
    ASSERT_EQ(log.size(), 1);
    // The log holds exactly one entry, so one fetch_me call makes one request.
    EXPECT_EQ(log[0].toObject().value("path").toString(), "/auth/me");
    EXPECT_EQ(request_headers(log[0], "Authorization"), QStringList{"Bearer good-token"});

    // This scenario has the service accept only another token, so the stored one is refused and
    // every field comes back empty.
    service.set_scenario({{"token", "someone-else"}});
    EXPECT_TRUE(fetch_me().username.isEmpty());  // 401
    service.set_scenario(
        {{"me", QJsonObject{{"user", QJsonObject{{"id", 42}, {"username", "x"}}}}}});
    // Here id is a JSON number, not a string.
    const UserInfo odd = fetch_me();
    EXPECT_TRUE(odd.id.isEmpty());  // not a string
    // Fields are read one by one: the unusable id is left empty while username is still taken.
    EXPECT_EQ(odd.username, "x");
}

TEST(AccountQueries, FetchAvatarAsksTheAvatarHostWithoutTheToken)
{
    AccountSandbox sandbox;
    FakeWebService service;
    ASSERT_TRUE(service.ok());
    // The token is stored so the test can check that it is not sent to the avatar host.
    ASSERT_TRUE(save_auth({"good-token", "ada", service.base()}));
    set_avatar_host(service.base());
    // A missing id or a missing avatar hash returns an empty array without touching the network.
    EXPECT_TRUE(fetch_avatar("42", "", 64).isEmpty());
    EXPECT_TRUE(fetch_avatar("", "abc123", 64).isEmpty());
    EXPECT_TRUE(service.requests().isEmpty());

    const QByteArray png = fetch_avatar("42", "abc123", 64);
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    const QJsonArray log = service.requests();
    ASSERT_EQ(log.size(), 1);
    EXPECT_EQ(log[0].toObject().value("path").toString(), "/avatars/42/abc123.png");
    // The requested pixel size goes out as a size query parameter, 64 here.
    EXPECT_EQ(log[0].toObject().value("query").toObject().value("size").toString(), "64");
    EXPECT_TRUE(request_headers(log[0], "Authorization").isEmpty());

    // Values from the service stay inside their path segment.
    service.set_scenario({});
    // Slashes and the question mark are percent-encoded, so each value stays in its own path
    // segment.
    fetch_avatar("../../api/finalize/x", "a?b", 64);
    const QJsonArray odd = service.requests();
    ASSERT_EQ(odd.size(), 1);
    EXPECT_EQ(odd[0].toObject().value("path").toString(),
              "/avatars/..%2F..%2Fapi%2Ffinalize%2Fx/a%3Fb.png");
    // The avatar host is a process-wide setting, so it is cleared for the tests that follow.
    set_avatar_host({});
}
