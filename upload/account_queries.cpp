/*
 * Asks the service about the stored account and fetches that account's avatar. fetch_me loads the
 * stored token and base, calls /auth/me with a bearer header and picks three strings from the
 * "user" object. fetch_avatar builds an address on the avatar host, which set_avatar_host can
 * replace under the same mutex that avatar_host reads under.
 */
#include "upload/account_queries.h"

#include "upload/auth_store.h"
#include "upload/http_client.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <mutex>

namespace vexo::upload {

namespace {

std::mutex& avatar_host_lock()
{
    // Function-local statics are initialised once, on first use, in a thread-safe way.
    static std::mutex lock;
    return lock;
}

QString& avatar_host_override()
{
    static QString base;
    return base;
}

QString avatar_host()
{
    std::lock_guard lock(avatar_host_lock());
    // The copy is taken under the lock, so a concurrent set_avatar_host cannot change the text
    // mid-read.
    return avatar_host_override().isEmpty() ? QStringLiteral("https://cdn.discordapp.com")
                                            : avatar_host_override();
}

}  // namespace

UserInfo fetch_me()
{
    const AuthInfo account = load_auth();
    // Without a token no request is made.
    if (account.token.isEmpty())
        return {};
    const QString base = account.base.isEmpty() ? default_service_base() : account.base;
    QByteArray response;
    const int status =
        http_request(QStringLiteral("GET"), base + QStringLiteral("/auth/me"), {},
                     {QStringLiteral("Authorization: Bearer ") + account.token}, &response);
    // Any status but 200 gives the all-empty UserInfo.
    if (status != 200)
        return {};
    // Malformed JSON or a missing "user" member gives an empty object, so the fields come out as
    // empty strings.
    const QJsonObject user =
        QJsonDocument::fromJson(response).object().value(QStringLiteral("user")).toObject();
    return {user.value(QStringLiteral("id")).toString(),
            user.value(QStringLiteral("username")).toString(),
            user.value(QStringLiteral("avatar")).toString()};
}

QByteArray fetch_avatar(const QString& id, const QString& avatar, int size)
{
    // No request is made when either value is empty.
    if (id.isEmpty() || avatar.isEmpty())
        return {};
    // Both values come from the service's answer: each stays one path segment.
    const QString url = QStringLiteral("%1/avatars/%2/%3.png?size=%4")
                            .arg(avatar_host(), url_path_segment(id), url_path_segment(avatar),
                                 QString::number(size));
    QByteArray response;
    return http_request(QStringLiteral("GET"), url, {}, {}, &response) == 200 ? response
                                                                              : QByteArray();
}

void set_avatar_host(const QString& base)
{
    std::lock_guard lock(avatar_host_lock());
    avatar_host_override() = base;
}

}  // namespace vexo::upload
