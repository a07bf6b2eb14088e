// The account's token in a real Secret Service (gnome-keyring on a private D-Bus session,
// started by run_with_keyring.sh).
#include "account_sandbox.h"
#include "platform/platform.h"
#include "support/temp_dir.h"
#include "upload/auth_store.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vexo::upload;
using vexo::test::AccountSandbox;
using vexo::test::read_file;
using vexo::test::write_file;

namespace {

// Reads the token field straight from the sandbox's account file and skips load_auth, so the test
// sees what is on disk, not what load_auth resolves it to.
std::string stored_token(const AccountSandbox& sandbox)
{
    const QByteArray content = QByteArray::fromStdString(read_file(sandbox.auth_file()));
    return QJsonDocument::fromJson(content).object().value("token").toString().toStdString();
}

}  // namespace

TEST(AuthKeyring, TheTokenLivesInTheKeyringAndTheFileOnlyNamesIt)
{
    // The session variant lets save_auth reach the keyring; without one the store keeps a clear
    // token, as in test_auth_store.
    AccountSandbox sandbox(AccountSandbox::Keyring::session);
    ASSERT_TRUE(save_auth({"secret-token-1", "ada", ""}));
    const std::string first = stored_token(sandbox);
    // The file holds a protected reference, and the clear token appears nowhere in its text.
    EXPECT_TRUE(vexo::platform::is_protected_secret(first)) << first;
    EXPECT_EQ(read_file(sandbox.auth_file()).find("secret-token-1"), std::string::npos);
    // load_auth resolves the reference back through the keyring to the clear token.
    EXPECT_EQ(load_auth().token, "secret-token-1");
    EXPECT_EQ(load_auth().username, "ada");

    // A new login replaces the keyring item; the old one is gone.
    ASSERT_TRUE(save_auth({"secret-token-2", "ada", ""}));
    const std::string second = stored_token(sandbox);
    // Each save creates a new reference rather than overwriting the old item under the same name.
    EXPECT_NE(second, first);
    // Resolving the first reference yields nothing, so the earlier keyring item was deleted, not
    // left behind.
    EXPECT_FALSE(vexo::platform::unprotect_secret(first).has_value());
    EXPECT_EQ(load_auth().token, "secret-token-2");

    // clear_auth removes both the file and the keyring item its reference names.
    clear_auth();
    EXPECT_FALSE(std::filesystem::exists(sandbox.auth_file()));
    EXPECT_FALSE(vexo::platform::unprotect_secret(second).has_value());
}

TEST(AuthKeyring, AClearTokenIsReadAndStoredProtectedAtTheNextSave)
{
    AccountSandbox sandbox(AccountSandbox::Keyring::session);
    // A file in the form the store writes without a keyring, with the token in clear.
    write_file(sandbox.auth_file(),
               R"({"base":"https://b.example","token":"plain-token","username":"ada"})");
    AuthInfo account = load_auth();
    EXPECT_EQ(account.token, "plain-token");
    // Saving what was read moves the clear token into the keyring and rewrites the file with only
    // a reference.
    ASSERT_TRUE(save_auth(account));
    EXPECT_TRUE(vexo::platform::is_protected_secret(stored_token(sandbox)));
    EXPECT_EQ(read_file(sandbox.auth_file()).find("plain-token"), std::string::npos);
    EXPECT_EQ(load_auth().token, "plain-token");
    // The base read from the clear file survives the move.
    EXPECT_EQ(load_auth().base, "https://b.example");
}

TEST(AuthKeyring, ATokenWhoseKeyringItemIsGoneReadsAsSignedOut)
{
    AccountSandbox sandbox(AccountSandbox::Keyring::session);
    ASSERT_TRUE(save_auth({"secret-token-3", "ada", ""}));
    // Only the keyring item is deleted; the file still names it.
    vexo::platform::forget_secret(stored_token(sandbox));
    const AuthInfo account = load_auth();
    // An unresolvable reference gives an empty token, so the account reads as signed out, while
    // username is still read from the file.
    EXPECT_TRUE(account.token.isEmpty());
    EXPECT_EQ(account.username, "ada");
}
