// Queries about the signed-in account.
#pragma once

#include <QByteArray>
#include <QString>

namespace vexo::upload {

struct UserInfo {
    QString id;
    QString username;
    QString avatar;  // the avatar's hash on the avatar host
};

// The service's view of the stored account (base + "/auth/me"); all empty on any failure.
UserInfo fetch_me();

// The user's avatar as PNG bytes from the avatar host; empty on any failure, and without a
// request when id or avatar is empty.
QByteArray fetch_avatar(const QString& id, const QString& avatar, int size);

// Seam for tests: the HTTPS scheme and host fetch_avatar asks (empty: the real one).
void set_avatar_host(const QString& base);

}  // namespace vexo::upload
