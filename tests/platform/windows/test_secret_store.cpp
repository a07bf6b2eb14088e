/*
 * Checks that a protected secret hides its bytes, is recognised by is_protected_secret and
 * unprotects to the exact input, and that unmarked or malformed stored text unprotects to nothing.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

using vexo::platform::SecretOutcome;

// Tampering with a protected form belongs to real Windows: Wine's data protection does not
// check the blob's header.
TEST(WindowsSecretStore, RoundTripsAndRefusesWhatItDidNotProtect)
{
    // The explicit length 4 keeps the NUL inside the second secret, so the round trip must
    // preserve length and embedded zero bytes.
    for (const std::string& secret : {std::string("bearer-token"), std::string("n\0ul", 4),
                                      std::string("jéton 令牌"), std::string(4096, 's')}) {
        const auto stored = vexo::platform::protect_secret(secret);
        ASSERT_EQ(stored.outcome, SecretOutcome::protected_form);
        EXPECT_EQ(stored.stored.find(secret), std::string::npos) << "kept in clear";
        EXPECT_TRUE(vexo::platform::is_protected_secret(stored.stored));
        EXPECT_EQ(vexo::platform::unprotect_secret(stored.stored), secret);
        vexo::platform::forget_secret(stored.stored);
    }
    EXPECT_FALSE(vexo::platform::is_protected_secret("bearer-token"));
    EXPECT_EQ(vexo::platform::unprotect_secret("bearer-token"), std::nullopt);
    EXPECT_EQ(vexo::platform::unprotect_secret("dpapi:"), std::nullopt);
    EXPECT_EQ(vexo::platform::unprotect_secret("dpapi:not base64!"), std::nullopt);
}
