#include "platform/platform.h"

#include <libsecret/secret.h>

#include <cstdio>
#include <random>

namespace vexo::platform {

namespace {

// Stored form: the marker, then the id of the keyring item that holds the secret.
constexpr std::string_view marker = "secret-service:";

const SecretSchema* token_schema()
{
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.vexohub.VexoClips.Token";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"id", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

std::string random_id()
{
    std::random_device device;
    std::string id;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
        id += part;
    }
    return id;
}

std::string item_id(std::string_view stored)
{
    return std::string(stored.substr(marker.size()));
}

}  // namespace

std::string protect_secret(std::string_view secret)
{
    const std::string id = random_id();
    const std::string value(secret);
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(token_schema(), SECRET_COLLECTION_DEFAULT,
                                                       "Vexo Clips sign-in token", value.c_str(),
                                                       nullptr, &error, "id", id.c_str(), nullptr);
    if (error)
        g_error_free(error);
    return stored ? std::string(marker) + id : std::string();
}

bool is_protected_secret(std::string_view stored)
{
    return stored.substr(0, marker.size()) == marker;
}

std::optional<std::string> unprotect_secret(std::string_view stored)
{
    if (!is_protected_secret(stored))
        return std::nullopt;
    const std::string id = item_id(stored);
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(token_schema(), nullptr, &error, "id", id.c_str(), nullptr);
    if (error)
        g_error_free(error);
    if (!secret)
        return std::nullopt;
    std::string result(secret);
    secret_password_free(secret);
    return result;
}

void forget_secret(std::string_view stored)
{
    if (!is_protected_secret(stored))
        return;
    const std::string id = item_id(stored);
    GError* error = nullptr;
    secret_password_clear_sync(token_schema(), nullptr, &error, "id", id.c_str(), nullptr);
    if (error)
        g_error_free(error);
}

}  // namespace vexo::platform
