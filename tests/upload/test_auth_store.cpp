// The account file without a Secret Service: clear token in an owner-only file, written
// atomically.
#include "account_sandbox.h"
#include "support/temp_dir.h"
#include "upload/auth_store.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>
#include <vector>

using namespace vexo::upload;
using vexo::test::AccountSandbox;
using vexo::test::read_file;
using vexo::test::write_file;

namespace {

// The file's read, write and run rights in the usual octal form; 0 when it cannot be read.
unsigned file_mode(const std::filesystem::path& path)
{
    // The error_code overload makes a missing file give 0 rather than throwing.
    std::error_code ec;
    // Masking with perms::all drops set-id and sticky bits, so the value compares directly with
    // modes such as 0600.
    const auto perms =
        std::filesystem::status(path, ec).permissions() & std::filesystem::perms::all;
    // For example, owner_read | owner_write is 0400 | 0200 = 0600.
    return ec ? 0 : static_cast<unsigned>(perms);
}

}  // namespace

TEST(AuthStore, SavesCompactSortedJsonInAnOwnerOnlyFileAndReadsItBack)
{
    AccountSandbox sandbox;
    // The sandbox redirects auth_file_path to its own directory.
    EXPECT_EQ(auth_file_path(), QString::fromStdString(sandbox.auth_file().string()));
    // A stale temporary file of another mode must not lend the account its mode.
    write_file(sandbox.auth_file().string() + ".tmp", "old");
    // The stale temporary file gets mode 0644, readable by group and others.
    std::filesystem::permissions(
        sandbox.auth_file().string() + ".tmp",
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
            std::filesystem::perms::group_read | std::filesystem::perms::others_read);

    // An empty base is stored as default_service_base().
    ASSERT_TRUE(save_auth({"tok-1", "ada", ""}));
    // The keys are sorted (base, token, username) and written with no whitespace.
    EXPECT_EQ(read_file(sandbox.auth_file()), "{\"base\":\"" +
                                                  default_service_base().toStdString() +
                                                  "\",\"token\":\"tok-1\",\"username\":\"ada\"}");
    // The account still gets 0600 and not the stale file's 0644.
    EXPECT_EQ(file_mode(sandbox.auth_file()), 0600u);
    // Every writer has a temporary file of its own: the stale one is left as it was.
    EXPECT_EQ(read_file(sandbox.auth_file().string() + ".tmp"), "old");
    // Only these two names remain, so the writer's own temporary file is not left in the folder
    // after a successful save.
    EXPECT_EQ(vexo::test::file_names(sandbox.auth_file().parent_path()),
              (std::vector<std::string>{"clips_auth.json", "clips_auth.json.tmp"}));

    const AuthInfo loaded = load_auth();
    EXPECT_EQ(loaded.token, "tok-1");
    EXPECT_EQ(loaded.username, "ada");
    EXPECT_EQ(loaded.base, default_service_base());

    // A non-empty base is stored as given.
    ASSERT_TRUE(save_auth({"tok-2", "bob", "https://other.example"}));
    EXPECT_EQ(load_auth().base, "https://other.example");
    clear_auth();
    EXPECT_FALSE(std::filesystem::exists(sandbox.auth_file()));
    // With no file, load_auth returns an empty token.
    EXPECT_TRUE(load_auth().token.isEmpty());
    clear_auth();  // nothing to remove: silent
}

TEST(AuthStore, ReadsWhatTheFileHolds)
{
    AccountSandbox sandbox;
    // The fallback applies only where the base key is missing or holds no string.
    const QString fallback = default_service_base();
    struct Case {
        const char* content;  // nullptr: no file
        AuthInfo expected;
    };
    // No file, a non-object document and unparsable text give all-empty fields. An explicit empty
    // base stays empty while a numeric base falls back, and non-string token or username fields
    // read as empty without discarding a valid base.
    const std::vector<Case> cases = {
        {nullptr, {"", "", ""}},
        {"[1,2]", {"", "", ""}},
        {"not json", {"", "", ""}},
        {"{}", {"", "", fallback}},
        {R"({"token":"t","username":"u"})", {"t", "u", fallback}},
        {R"({"token":"t","base":""})", {"t", "", ""}},
        {R"({"token":"t","base":5})", {"t", "", fallback}},
        {R"({"token":7,"username":["u"],"base":"https://b.example"})",
         {"", "", "https://b.example"}},
    };
    for (const Case& c : cases) {
        // Removing the file first means each case starts clean; removing a file that is not there
        // does not throw.
        std::filesystem::remove(sandbox.auth_file());
        if (c.content)
            write_file(sandbox.auth_file(), c.content);
        const AuthInfo a = load_auth();
        const std::string label = c.content ? c.content : "(no file)";
        EXPECT_EQ(a.token, c.expected.token) << label;
        EXPECT_EQ(a.username, c.expected.username) << label;
        EXPECT_EQ(a.base, c.expected.base) << label;
    }
}

TEST(AuthStore, AFailedWriteIsReportedAndKeepsTheOldAccount)
{
    // A tmpfs small enough for the test to fill completely.
    vexo::test::SmallTmpfs disk(64);
    if (!disk.ok())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    // LOCALAPPDATA moves the data folder onto the tmpfs; the account then lives in its vexo_clips
    // folder.
    vexo::test::ScopedEnv root("LOCALAPPDATA", disk.path().string());
    // A bus address that leads nowhere keeps the keyring out of reach, so the token is written
    // into the file.
    vexo::test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vexo-bus");
    ASSERT_TRUE(save_auth({"old-token", "ada", ""}));
    // fill uses up the space that remains.
    disk.fill();
    // The 4000 extra characters make the new file larger than the old one, so the write cannot
    // complete and save_auth reports false.
    EXPECT_FALSE(save_auth({"new-token-" + QString(4000, 'x'), "bob", ""}));
    // The old file is left whole, and no temporary file stays behind.
    EXPECT_EQ(load_auth().token, "old-token");
    EXPECT_EQ(vexo::test::file_names(disk.path() / "vexo_clips"),
              (std::vector<std::string>{"clips_auth.json"}));
}
