#include "upload/auth_store.h"

#include "paths/atomic_file.h"
#include "paths/kept_copy.h"
#include "paths/paths.h"
#include "platform/platform.h"
#include "upload/web_host.h"

#include <QFile>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

namespace vexo::upload {

namespace {

std::filesystem::path auth_file()
{
    return paths::app_data_dir() / "clips_auth.json";
}

// The account file's object; nothing when it cannot be read or holds no object.
std::optional<QJsonObject> read_account_file()
{
    QFile file(paths::to_qstring(paths::file_to_read(auth_file())));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

QJsonObject read_account_object()
{
    return read_account_file().value_or(QJsonObject());
}

// The "token" member as stored: protected, or clear text from an older file.
std::string stored_token(const QJsonObject& object)
{
    return object.value(QStringLiteral("token")).toString().toStdString();
}

// Deletes the account file; returns the token it held as stored.
std::string remove_account_file()
{
    const std::string stored = stored_token(read_account_object());
    std::error_code ec;
    std::filesystem::remove(auth_file(), ec);
    paths::remove_kept_copies(auth_file());
    return stored;
}

// Drops the keyring item behind `stored` on a thread of its own, which nobody waits for: a
// stalled keyring holds neither the caller nor, at exit, the process. An item's id is used
// once, so dropping it later races with no new login.
void forget_in_background(const std::string& stored)
{
    if (!platform::is_protected_secret(stored))
        return;
    try {
        std::thread([stored] { platform::forget_secret(stored); }).detach();
    } catch (const std::system_error&) {
        platform::forget_secret(stored);  // no thread to be had: better late than never
    }
}

}  // namespace

QString default_service_base()
{
    return web_host();
}

QString auth_file_path()
{
    return paths::to_qstring(auth_file());
}

AuthInfo load_auth()
{
    const std::optional<QJsonObject> read = read_account_file();
    if (!read)
        return {};
    const QJsonObject& object = *read;
    AuthInfo account;
    const std::string token = stored_token(object);
    if (platform::is_protected_secret(token))
        account.token = QString::fromStdString(platform::unprotect_secret(token).value_or(""));
    else
        account.token = QString::fromStdString(token);
    account.username = object.value(QStringLiteral("username")).toString();
    const QJsonValue base = object.value(QStringLiteral("base"));
    account.base = base.isString() ? base.toString() : default_service_base();
    return account;
}

bool save_auth(const AuthInfo& account)
{
    const std::string previous = stored_token(read_account_object());
    std::string token = account.token.toStdString();
    if (!token.empty()) {
        platform::ProtectedSecret protection = platform::protect_secret(token);
        // Clear text only where nothing protects secrets at all; a keyring that refuses
        // (locked) or does not answer fails the save.
        if (protection.outcome == platform::SecretOutcome::failed)
            return false;
        if (protection.outcome == platform::SecretOutcome::protected_form)
            token = std::move(protection.stored);
    }
    QJsonObject object;
    object.insert(QStringLiteral("token"), QString::fromStdString(token));
    object.insert(QStringLiteral("username"), account.username);
    object.insert(QStringLiteral("base"),
                  account.base.isEmpty() ? default_service_base() : account.base);
    const bool written =
        paths::write_file_atomic(auth_file(), QJsonDocument(object).toJson(QJsonDocument::Compact),
                                 ".tmp", platform::FileAccess::owner_only);
    // Exactly one keyring item stays: the one the file now names.
    forget_in_background(written ? previous : token);
    return written;
}

void load_auth_async(QObject* context, std::function<void(const AuthInfo&)> done)
{
    auto* watcher = new QFutureWatcher<AuthInfo>(context);
    QObject::connect(watcher, &QFutureWatcher<AuthInfo>::finished, context,
                     [watcher, done = std::move(done)] {
                         done(watcher->result());
                         watcher->deleteLater();
                     });
    watcher->setFuture(QtConcurrent::run(load_auth));
}

void clear_auth()
{
    forget_in_background(remove_account_file());
}

}  // namespace vexo::upload
