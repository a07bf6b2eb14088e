// The "browser" of a login test: catches the address the login opens through Qt's URL
// handler and follows it from a thread of its own while the login waits in its nested
// event loop; the stand-in service sends it back to the listener.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <thread>
#include <vector>

namespace vexo::test {

// Sends raw bytes to the login listener on this thread's event loop and returns its whole
// answer.
QByteArray send_raw(quint16 port, const QByteArray& request);

// The page of an HTTP answer (what follows the head).
QByteArray page_of(const QByteArray& answer);

class LoginBrowser : public QObject {
    Q_OBJECT
public:
    explicit LoginBrowser(bool follow = true);
    ~LoginBrowser() override;

    // Requests sent straight to the listener before the real callback.
    QList<QByteArray> forged;
    QList<QUrl> opened;
    QByteArray final_page;
    QList<QByteArray> forged_answers;
    // Called for each opened address, before it is followed.
    std::function<void(const QUrl&)> on_open;

public slots:
    void open(const QUrl& url);

private:
    bool follow_;
    std::vector<std::thread> threads_;
};

}  // namespace vexo::test
