/*
 * Turns a secret into a stored string and back through the Windows data protection API, with
 * CRYPTPROTECT_UI_FORBIDDEN so that nothing ever prompts the user. protect_secret protects the
 * bytes, encodes them as base64 without line breaks and puts the marker in front; unprotect_secret
 * checks the marker, decodes and unprotects. Any failure on the way gives failed or std::nullopt,
 * never the clear text. Because the stored string carries everything, forgetting a secret has
 * nothing to remove.
 */
#include "platform/platform.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <dpapi.h>
// clang-format on

#include <vector>

namespace vexo::platform {

namespace {

// Stored form: the marker, then the protected bytes in base64.
constexpr std::string_view marker = "dpapi:";

// Two calls: the first only asks for the length, which counts a terminating null, and the second
// writes and reports the length without it, so the resize drops that null.
std::string to_base64(const BYTE* data, DWORD size)
{
    DWORD chars = 0;
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    if (!CryptBinaryToStringA(data, size, flags, nullptr, &chars))
        return {};
    std::string text(chars, '\0');
    if (!CryptBinaryToStringA(data, size, flags, text.data(), &chars))
        return {};
    text.resize(chars);
    return text;
}

// The same length-then-write pattern; an empty vector means the text could not be decoded.
std::vector<BYTE> from_base64(std::string_view text)
{
    DWORD size = 0;
    const auto length = static_cast<DWORD>(text.size());
    if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                              nullptr))
        return {};
    std::vector<BYTE> bytes(size);
    if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, bytes.data(), &size,
                              nullptr, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

}  // namespace

ProtectedSecret protect_secret(std::string_view secret)
{
    DATA_BLOB in{static_cast<DWORD>(secret.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
    DATA_BLOB out{};
    // The data protection is always there: a failure is never a reason for clear text.
    if (!CryptProtectData(&in, L"Vexo Clips sign-in token", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out))
        return {SecretOutcome::failed, {}};
    std::string text = to_base64(out.pbData, out.cbData);
    // The protected bytes come in a system-allocated buffer, freed once they are encoded.
    LocalFree(out.pbData);
    if (text.empty())
        return {SecretOutcome::failed, {}};
    return {SecretOutcome::protected_form, std::string(marker) + text};
}

bool is_protected_secret(std::string_view stored)
{
    return stored.substr(0, marker.size()) == marker;
}

std::optional<std::string> unprotect_secret(std::string_view stored)
{
    if (!is_protected_secret(stored))
        return std::nullopt;
    std::vector<BYTE> bytes = from_base64(stored.substr(marker.size()));
    if (bytes.empty())
        return std::nullopt;
    DATA_BLOB in{static_cast<DWORD>(bytes.size()), bytes.data()};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &out))
        return std::nullopt;
    std::string secret(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // The clear text is wiped from the system buffer before it is freed, so only the returned
    // string holds it.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return secret;
}

// The protected bytes live in the stored form itself; nothing to drop.
void forget_secret(std::string_view) {}

}  // namespace vexo::platform
