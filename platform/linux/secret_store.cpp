#include "platform/platform.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

namespace vexo::platform {

namespace {

// Stored form: the marker, then the id of the keyring item that holds the secret.
constexpr std::string_view marker = "secret-service:";

constexpr const char* service_name = "org.freedesktop.secrets";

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

// Runs a blocking Secret Service call on a thread of its own and waits for it at most
// secret_timeout_ms: libsecret's calls wait 25 s per D-Bus message (longer for a prompt),
// and a keyring that stops answering must hold no caller that long. A call still running
// then is cancelled and left to end alone; `late` gets what it returns after all.
template <typename T>
std::optional<T> run_bounded(std::function<T(GCancellable*)> call,
                             std::function<void(const T&)> late = {})
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<T> result;
        bool abandoned = false;
    };
    auto shared = std::make_shared<Shared>();
    GCancellable* cancellable = g_cancellable_new();
    g_object_ref(cancellable);  // the worker's reference
    try {
        std::thread([shared, call = std::move(call), late = std::move(late), cancellable] {
            T value = call(cancellable);
            g_object_unref(cancellable);
            std::unique_lock lock(shared->mutex);
            if (shared->abandoned) {
                lock.unlock();
                if (late)
                    late(value);
                return;
            }
            shared->result = std::move(value);
            shared->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        g_object_unref(cancellable);
        g_object_unref(cancellable);
        return std::nullopt;
    }
    std::unique_lock lock(shared->mutex);
    shared->done.wait_for(lock, std::chrono::milliseconds(secret_timeout_ms),
                          [&] { return shared->result.has_value(); });
    std::optional<T> result = std::move(shared->result);
    shared->abandoned = !result.has_value();
    lock.unlock();
    if (!result)
        g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    return result;
}

enum class Reach { answers, absent, failed };

// Errors by which the bus says no Secret Service runs or can be started on it.
bool names_absent_service(const GError* error)
{
    if (error->domain != G_DBUS_ERROR)
        return false;
    switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return true;
        default:
            return false;
    }
}

// Whether a Secret Service is there to ask: a session bus, and on it the service running
// or started on demand. Only a bus that cannot be reached or that names no such service
// counts as absent; anything else that goes wrong is a failure.
Reach reach_service(GCancellable* cancellable)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error);
    if (!bus) {
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_error_free(error);
        return cancelled ? Reach::failed : Reach::absent;
    }
    // The shared connection would end the whole process (OBS Studio too) when the bus
    // goes away.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "StartServiceByName", g_variant_new("(su)", service_name, 0u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, secret_timeout_ms, cancellable, &error);
    g_object_unref(bus);
    if (reply) {
        g_variant_unref(reply);
        return Reach::answers;
    }
    const bool absent = names_absent_service(error);
    g_error_free(error);
    return absent ? Reach::absent : Reach::failed;
}

bool clear_item(const std::string& id, GCancellable* cancellable)
{
    GError* error = nullptr;
    const gboolean cleared =
        secret_password_clear_sync(token_schema(), cancellable, &error, "id", id.c_str(), nullptr);
    if (error)
        g_error_free(error);
    return cleared;
}

}  // namespace

ProtectedSecret protect_secret(std::string_view secret)
{
    const std::string id = random_id();
    auto store = [id, value = std::string(secret)](GCancellable* cancellable) {
        switch (reach_service(cancellable)) {
            case Reach::absent:
                return SecretOutcome::no_protection;
            case Reach::failed:
                return SecretOutcome::failed;
            case Reach::answers:
                break;
        }
        // A locked collection, or none made yet, refuses the item (or asks for a prompt
        // nobody answers in time): that is a failure, not a missing keyring.
        GError* error = nullptr;
        const gboolean stored = secret_password_store_sync(
            token_schema(), SECRET_COLLECTION_DEFAULT, "Vexo Clips sign-in token", value.c_str(),
            cancellable, &error, "id", id.c_str(), nullptr);
        if (error)
            g_error_free(error);
        return stored ? SecretOutcome::protected_form : SecretOutcome::failed;
    };
    // An item stored after the caller stopped waiting is named by no file. A cancelled
    // call may still have reached the keyring, which then stores it when it answers again.
    auto drop_late = [id](const SecretOutcome&) { clear_item(id, nullptr); };
    const std::optional<SecretOutcome> outcome =
        run_bounded<SecretOutcome>(std::move(store), std::move(drop_late));
    if (!outcome)
        return {SecretOutcome::failed, {}};
    if (*outcome != SecretOutcome::protected_form)
        return {*outcome, {}};
    return {SecretOutcome::protected_form, std::string(marker) + id};
}

bool is_protected_secret(std::string_view stored)
{
    return stored.substr(0, marker.size()) == marker;
}

std::optional<std::string> unprotect_secret(std::string_view stored)
{
    if (!is_protected_secret(stored))
        return std::nullopt;
    auto lookup = [id = item_id(stored)](GCancellable* cancellable) {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(token_schema(), cancellable, &error, "id",
                                                    id.c_str(), nullptr);
        if (error)
            g_error_free(error);
        std::optional<std::string> result;
        if (secret) {
            result = std::string(secret);
            secret_password_free(secret);
        }
        return result;
    };
    return run_bounded<std::optional<std::string>>(std::move(lookup)).value_or(std::nullopt);
}

void forget_secret(std::string_view stored)
{
    if (!is_protected_secret(stored))
        return;
    // A removal cancelled at the bound would leave a valid token in the keyring that no
    // file names; it is never retried.
    clear_item(item_id(stored), nullptr);
}

}  // namespace vexo::platform
