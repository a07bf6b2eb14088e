// The account's token in a real Secret Service (gnome-keyring on a private D-Bus session,
// started by run_with_keyring.sh in the state each case names).

// Before any Qt header: glib names a field "signals", which Qt defines as a macro.
#include <libsecret/secret.h>

#include "upload/account_sandbox.h"
#include "platform/platform.h"
#include "support/fake_web_service.h"
#include "support/login_browser.h"
#include "support/temp_dir.h"
#include "upload/auth_store.h"
#include "upload/clips_uploader.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include <signal.h>
#include <sys/stat.h>

using namespace vexo::upload;
using vexo::test::AccountSandbox;
using vexo::test::read_file;
using vexo::test::write_file;

namespace {

std::string stored_token(const AccountSandbox& sandbox)
{
    const QByteArray content = QByteArray::fromStdString(read_file(sandbox.auth_file()));
    return QJsonDocument::fromJson(content).object().value("token").toString().toStdString();
}

// The keyring's own answer on the item behind `stored`: true while it holds it, false once
// it says the item is not there; nullopt when it gives no answer (an error, a time-out), which
// proves nothing. Asked directly, as the product's reads cannot tell the two apart.
std::optional<bool> keyring_holds(const std::string& stored)
{
    static const SecretSchema by_id = [] {
        SecretSchema s{};
        s.name = "any";
        s.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        s.attributes[0] = {"id", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    const std::string id = stored.substr(stored.find(':') + 1);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(&by_id, nullptr, &error, "id", id.c_str(), nullptr);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    if (!secret)
        return false;
    secret_password_free(secret);
    return true;
}

// Removals run on a thread nobody waits for: true once the keyring says it no longer holds
// the item behind `stored` (within 30 s).
bool eventually_forgotten(const std::string& stored)
{
    EXPECT_TRUE(vexo::platform::is_protected_secret(stored)) << stored;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (keyring_holds(stored) == false)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

pid_t keyring_daemon()
{
    const char* pid_text = std::getenv("VEXO_KEYRING_PID");
    return pid_text ? static_cast<pid_t>(std::atoi(pid_text)) : 0;
}

}  // namespace

TEST(AuthKeyring, TheTokenLivesInTheKeyringAndTheFileOnlyNamesIt)
{
    AccountSandbox sandbox(AccountSandbox::Keyring::session);
    ASSERT_TRUE(save_auth({"secret-token-1", "ada", ""}));
    const std::string first = stored_token(sandbox);
    EXPECT_TRUE(vexo::platform::is_protected_secret(first)) << first;
    EXPECT_EQ(keyring_holds(first), std::optional<bool>(true));  // the direct lookup finds it
    EXPECT_EQ(read_file(sandbox.auth_file()).find("secret-token-1"), std::string::npos);
    EXPECT_EQ(load_auth().token, "secret-token-1");
    EXPECT_EQ(load_auth().username, "ada");

    // A new login replaces the keyring item; the old one is gone.
    ASSERT_TRUE(save_auth({"secret-token-2", "ada", ""}));
    const std::string second = stored_token(sandbox);
    EXPECT_NE(second, first);
    EXPECT_TRUE(eventually_forgotten(first));
    EXPECT_EQ(load_auth().token, "secret-token-2");

    clear_auth();
    EXPECT_FALSE(std::filesystem::exists(sandbox.auth_file()));
    EXPECT_TRUE(eventually_forgotten(second));
}

// A logout while the keyring does not answer returns at once and signs out; the removal
// waits for the keyring past the reads' bound, so no valid token stays behind in it.
TEST(AuthKeyring, ALogoutWaitsOutAStalledKeyringUntilTheItemIsGone)
{
    AccountSandbox sandbox(AccountSandbox::Keyring::session);
    const pid_t daemon = keyring_daemon();
    ASSERT_NE(daemon, 0);
    ASSERT_TRUE(save_auth({"secret-token-8", "ada", ""}));
    const std::string stored = stored_token(sandbox);
    ASSERT_EQ(vexo::platform::unprotect_secret(stored), "secret-token-8");

    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    clear_auth();
    const bool file_gone = !std::filesystem::exists(sandbox.auth_file());
    std::this_thread::sleep_for(
        std::chrono::milliseconds(vexo::platform::secret_timeout_ms + 2000));
    ::kill(daemon, SIGCONT);

    EXPECT_TRUE(file_gone);
    EXPECT_TRUE(eventually_forgotten(stored));
    // The keyring answers again, so the item is gone rather than unreadable.
    ASSERT_TRUE(save_auth({"secret-token-9", "ada", ""}));
    EXPECT_EQ(load_auth().token, "secret-token-9");
}

TEST(AuthKeyring, AClearTokenIsReadAndStoredProtectedAtTheNextSave)
{
    AccountSandbox sandbox(AccountSandbox::Keyring::session);
    write_file(sandbox.auth_file(),
               R"({"base":"https://b.example","token":"plain-token","username":"ada"})");
    AuthInfo account = load_auth();
    EXPECT_EQ(account.token, "plain-token");
    ASSERT_TRUE(save_auth(account));
    EXPECT_TRUE(vexo::platform::is_protected_secret(stored_token(sandbox)));
    EXPECT_EQ(read_file(sandbox.auth_file()).find("plain-token"), std::string::npos);
    EXPECT_EQ(load_auth().token, "plain-token");
    EXPECT_EQ(load_auth().base, "https://b.example");
}

TEST(AuthKeyring, ATokenWhoseKeyringItemIsGoneReadsAsSignedOut)
{
    AccountSandbox sandbox(AccountSandbox::Keyring::session);
    ASSERT_TRUE(save_auth({"secret-token-3", "ada", ""}));
    vexo::platform::forget_secret(stored_token(sandbox));  // waits for the keyring
    const AuthInfo account = load_auth();
    EXPECT_TRUE(account.token.isEmpty());
    EXPECT_EQ(account.username, "ada");
}

// No Secret Service on the bus: the token stays in clear text in a file only the user reads.
TEST(AuthKeyring, WithoutASecretServiceTheTokenStaysInAnOwnerOnlyFile)
{
    AccountSandbox sandbox(AccountSandbox::Keyring::session);
    ASSERT_TRUE(save_auth({"plain-token", "ada", ""}));
    EXPECT_EQ(stored_token(sandbox), "plain-token");
    struct stat st {};
    ASSERT_EQ(::stat(sandbox.auth_file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(load_auth().token, "plain-token");
}

// A keyring that answers but refuses (locked, or no login keyring made yet): the save
// fails, nothing is written in clear, and the login says the account was not stored.
TEST(AuthKeyring, ARefusingKeyringFailsTheSaveAndTheLogin)
{
    AccountSandbox sandbox(AccountSandbox::Keyring::session);
    write_file(sandbox.auth_file(), R"({"base":"https://b.example","token":"","username":"old"})");
    EXPECT_FALSE(save_auth({"secret-token-4", "ada", "https://b.example"}));
    EXPECT_EQ(read_file(sandbox.auth_file()).find("secret-token-4"), std::string::npos);
    EXPECT_EQ(load_auth().username, "old");

    vexo::test::FakeWebService service(vexo::test::FakeWebService::Transport::plain_http);
    ASSERT_TRUE(service.ok());
    ASSERT_TRUE(save_auth({"", "", service.base()}));
    service.set_scenario({{"callback", QJsonObject{{"token", "tok-5"}, {"user", "ada"}}}});
    vexo::test::LoginBrowser browser;
    QString error;
    EXPECT_FALSE(ClipsUploader().login(&error));
    EXPECT_TRUE(error.startsWith("Logged in, but the account could not be stored"))
        << error.toStdString();
    EXPECT_EQ(read_file(sandbox.auth_file()).find("tok-5"), std::string::npos);
}

// A keyring that stops answering holds each call no longer than its time-out, and is never
// taken for a missing one.
TEST(AuthKeyring, AKeyringThatStopsAnsweringFailsInsteadOfHanging)
{
    AccountSandbox sandbox(AccountSandbox::Keyring::session);
    const pid_t daemon = keyring_daemon();
    ASSERT_NE(daemon, 0);
    ASSERT_TRUE(save_auth({"secret-token-6", "ada", ""}));
    const std::string before = read_file(sandbox.auth_file());

    ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
    const AuthInfo account = load_auth();
    const bool saved = save_auth({"secret-token-7", "ada", ""});
    const std::string after = read_file(sandbox.auth_file());
    ::kill(daemon, SIGCONT);

    EXPECT_TRUE(account.token.isEmpty());
    EXPECT_EQ(account.username, "ada");
    EXPECT_FALSE(saved);
    EXPECT_EQ(after, before);
    EXPECT_EQ(load_auth().token, "secret-token-6");
}
