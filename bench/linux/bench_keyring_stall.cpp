// The longest stall of the user-interface thread while the account is read from a keyring
// that does not answer for 10 s (its daemon stopped), against the idle event loop's own
// longest stall measured in the same run. Runs itself inside a private D-Bus session with
// gnome-keyring (tests/upload/run_with_keyring.sh).
#include "upload/auth_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

constexpr int keyring_silence_ms = 10000;

// Spins this thread's event loop for `duration_ms` with a 1 ms timer and returns the longest
// gap between two of its ticks, in milliseconds. `start` runs once the loop turns.
double longest_stall_ms(int duration_ms, const std::function<void()>& start = {})
{
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QElapsedTimer clock;
    qint64 last_ns = 0;
    qint64 worst_ns = 0;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst_ns = std::max(worst_ns, now - last_ns);
        last_ns = now;
    });
    QEventLoop loop;
    QTimer::singleShot(duration_ms, &loop, &QEventLoop::quit);
    clock.start();
    tick.start();
    if (start)
        QTimer::singleShot(0, start);
    loop.exec();
    return worst_ns / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* pid_text = std::getenv("VEXO_KEYRING_PID");
    if (!pid_text) {
        // Not yet inside the private session: start it and run again there.
        execl("/bin/bash", "bash", VEXO_RUN_WITH_KEYRING, "unlocked", argv[0],
              static_cast<char*>(nullptr));
        std::perror("run_with_keyring.sh");
        return 1;
    }
    const pid_t daemon = static_cast<pid_t>(std::atoi(pid_text));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir data;
    qputenv("LOCALAPPDATA", data.path().toUtf8());
    if (!vexo::upload::save_auth({"bench-token", "bench", ""}) ||
        vexo::upload::load_auth().token != "bench-token") {
        std::fprintf(stderr, "the keyring did not store the account\n");
        return 1;
    }

    const double idle_ms = longest_stall_ms(keyring_silence_ms);

    // The editor window's way: the account read off the user-interface thread.
    std::optional<vexo::upload::AuthInfo> account;
    QObject context;
    kill(daemon, SIGSTOP);
    const double async_ms = longest_stall_ms(keyring_silence_ms, [&] {
        vexo::upload::load_auth_async(&context,
                                      [&](const vexo::upload::AuthInfo& a) { account = a; });
    });
    // For contrast: the same read on this thread, held by the keyring's time-out.
    QElapsedTimer sync_clock;
    sync_clock.start();
    const bool sync_signed_in = !vexo::upload::load_auth().token.isEmpty();
    const double sync_ms = sync_clock.nsecsElapsed() / 1e6;
    kill(daemon, SIGCONT);

    std::printf("keyring silent for %d ms during load_auth\n", keyring_silence_ms);
    std::printf("  idle event loop, longest stall:          %8.2f ms\n", idle_ms);
    std::printf("  load_auth_async, longest stall:          %8.2f ms  (ratio to idle %.2f)\n",
                async_ms, idle_ms > 0 ? async_ms / idle_ms : 0.0);
    std::printf("  account delivered: %s\n", !account                   ? "no"
                                             : account->token.isEmpty() ? "yes, signed out"
                                                                        : "yes, signed in");
    std::printf("  load_auth on this thread (contrast):     %8.2f ms  (%s)\n", sync_ms,
                sync_signed_in ? "signed in" : "signed out");
    std::printf("  target: longest stall under 50 ms: %s\n", async_ms < 50 ? "met" : "NOT met");
    return 0;
}
