// The signed-in account, kept in clips_auth.json in the per-user data folder.
#pragma once

#include <QString>

#include <functional>

class QObject;

namespace vexo::upload {

struct AuthInfo {
    QString token;     // bearer token; empty = not signed in
    QString username;  // name the service shows for the user
    QString base;      // service base address the token belongs to
};

// The product web host's HTTPS base address (scheme and host, no trailing slash), used
// wherever an account carries no base of its own.
QString default_service_base();

// Full path of clips_auth.json.
QString auth_file_path();

// The stored account; all fields empty when there is none or the file is unreadable. A
// token stored in clear text (older files, or a machine without a keyring) is read as it
// stands.
AuthInfo load_auth();

// Reads the account on a worker thread (the keyring may take up to its time-out) and hands
// it to `done` on `context`'s thread; nothing is delivered once `context` is gone.
void load_auth_async(QObject* context, std::function<void(const AuthInfo&)> done);

// Replaces the account file atomically, the token protected for the current user. An empty
// base stores the default service base. False when the file could not be written, or when
// a keyring answers but refuses or stops answering (the token is then never written in
// clear); the old account then stays as it was.
bool save_auth(const AuthInfo& account);

// Deletes the account file; the token kept for it in the keyring is dropped on a worker
// thread nobody waits for, so a slow keyring holds no caller. Failures are silent.
void clear_auth();

}  // namespace vexo::upload
