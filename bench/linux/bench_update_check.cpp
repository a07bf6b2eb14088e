// The longest stall of the user-interface thread while the update check meets a 256 MiB
// manifest from the stand-in web host on loopback TLS (once with its length announced, once
// ending only with the connection), beside the longest stall of the same event loop idle,
// measured in the same run.
#include "support/fake_web_service.h"
#include "update/update_checker.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonObject>
#include <QSslCertificate>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 manifest_bytes = 256LL * 1024 * 1024;

// Runs the event loop until `done` says so (checked at each tick) and `tail_ms` more have
// passed; returns the longest gap between two ticks of a 1 ms timer, in milliseconds.
template <typename Done>
double longest_stall_ms(Done done, int tail_ms)
{
    QEventLoop loop;
    QElapsedTimer clock;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    qint64 last = 0;
    qint64 longest = 0;
    qint64 done_at = -1;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
        if (done_at < 0 && done())
            done_at = now;
        if (done_at >= 0 && now - done_at >= tail_ms * 1000000LL)
            loop.quit();
        if (now > 120LL * 1000000000LL)  // give up after two minutes
            loop.quit();
    });
    clock.start();
    ticker.start(1);
    loop.exec();
    return static_cast<double>(longest) / 1e6;
}

long peak_rss_mib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    vexo::test::FakeWebService service;
    if (!service.ok()) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }
    const QList<QSslCertificate> authority = QSslCertificate::fromPath(service.ca_file());
    const QUrl url(service.base() + "/updates/manifest.json");

    // One check, run to its answer and a second beyond; the longest stall meanwhile.
    auto check_once = [&](const QJsonObject& manifest, QString* outcome) {
        service.set_scenario(QJsonObject{{"manifest", manifest}});
        auto* checker = new vexo::update::UpdateChecker(&app);
        checker->set_manifest_url(url);
        checker->set_extra_authorities(authority);
        QObject::connect(checker, &vexo::update::UpdateChecker::manifest_failed,
                         [outcome](const QString& reason) { *outcome = "failed: " + reason; });
        QObject::connect(checker, &vexo::update::UpdateChecker::manifest_ready,
                         [outcome] { *outcome = "read whole"; });
        outcome->clear();
        checker->check();
        const double stall_ms = longest_stall_ms([outcome] { return !outcome->isEmpty(); }, 1000);
        delete checker;
        return stall_ms;
    };
    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };

    // The first check of the process also sets up Qt's TLS (certificate store and all): not
    // what a manifest's size costs, so it runs before the measured ones.
    QString outcome;
    const double first_ms = check_once(QJsonObject{{"body", R"({"version":"1.0.1"})"}}, &outcome);

    constexpr int runs = 5;
    std::vector<double> idle;
    for (int i = 0; i < runs; ++i)
        idle.push_back(longest_stall_ms([] { return true; }, 1000));
    const double idle_ms = median(idle);

    int status = 0;
    std::printf("update check meeting a %lld MiB manifest over loopback TLS (%d runs each)\n",
                manifest_bytes / (1024 * 1024), runs);
    std::printf(
        "  first check of the process (TLS set-up, small manifest): longest stall "
        "%.2f ms\n",
        first_ms);
    std::printf("  idle event loop        : longest stall median %7.2f ms, max %7.2f ms\n", idle_ms,
                *std::max_element(idle.begin(), idle.end()));
    for (const bool announced : {true, false}) {
        std::vector<double> stalls;
        for (int i = 0; i < runs; ++i) {
            stalls.push_back(check_once(QJsonObject{{"body", R"({"version":"9.9.9"})"},
                                                    {"pad_bytes", manifest_bytes},
                                                    {"length", announced}},
                                        &outcome));
            if (!outcome.startsWith("failed: manifest larger"))
                status = 1;
        }
        const double stall_ms = median(stalls);
        std::printf(
            "  %-22s : longest stall median %7.2f ms, max %7.2f ms  (median %.2f x "
            "idle): %s\n",
            announced ? "length announced" : "length not announced", stall_ms,
            *std::max_element(stalls.begin(), stalls.end()), stall_ms / idle_ms,
            qPrintable(outcome));
    }
    std::printf("  peak resident size of the process: %ld MiB\n", peak_rss_mib());
    return status;
}
