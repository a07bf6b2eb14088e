// The settings dialog with 300 running programs in its picker: the running-
// program list against a bare walk of /proc (the floor), and the dialog from
// its creation to its first paint against a plain dialog of the same size
// shown the same way, all measured in this run. VEXO_BENCH_QSS names an
// application style sheet to apply first (OBS Studio's theme, for example
// /usr/share/obs/obs-studio/themes/Yami.qss), as inside OBS Studio.
#include "obs_bridge/alias_tools.h"
#include "obs_bridge/plugin_settings.h"
#include "obs_bridge/settings_dialog.h"

#include "bench/ratio_reporter.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <obs.h>

#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <vector>

namespace fs = std::filesystem;
using namespace vexo::obs_bridge;

namespace {

constexpr int kPrograms = 300;

// 300 copies of sleep under their own names, so each is its own picker entry.
class Programs {
public:
    // Each copy is started with an argument of 600 and waited for until it has started, so all 300
    // processes are running before any benchmark begins. The folder is cleared first, so copies
    // left by an earlier run that stopped early do not make `copy_file` fail.
    Programs()
    {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        for (int i = 0; i < kPrograms; ++i) {
            const fs::path program = dir_ / ("program_" + std::to_string(i));
            fs::copy_file("/bin/sleep", program);
            auto process = std::make_unique<QProcess>();
            process->start(QString::fromStdString(program.string()), {"600"});
            process->waitForStarted();
            processes_.push_back(std::move(process));
        }
    }
    // Kills each child and waits for it to end before deleting the folder of copies, so no process
    // is left running from a removed file.
    ~Programs()
    {
        for (auto& process : processes_) {
            process->kill();
            process->waitForFinished();
        }
        fs::remove_all(dir_);
    }

private:
    fs::path dir_ = fs::path(QDir::tempPath().toStdString()) / "vexo-bench-programs";
    std::vector<std::unique_ptr<QProcess>> processes_;
};

// Counts only the /proc entries whose names start with a digit, which are the process folders. It
// reads nothing inside them, which makes it the floor for the running-program list.
void BM_ProcWalkBaseline(benchmark::State& state)
{
    for (auto _ : state) {
        int count = 0;
        DIR* proc = ::opendir("/proc");
        while (const dirent* entry = ::readdir(proc))
            count += entry->d_name[0] >= '0' && entry->d_name[0] <= '9';
        ::closedir(proc);
        benchmark::DoNotOptimize(count);
    }
}

void BM_ListRunningProcesses(benchmark::State& state)
{
    size_t count = 0;
    // Only the last iteration's count is kept; the "programs" counter shows whether the 300 copies
    // were seen.
    for (auto _ : state)
        count = list_running_processes().size();
    state.counters["programs"] = static_cast<double>(count);
}

// Creation to first paint, then closed and deleted as the user would.
template <typename Make>
void show_until_painted(benchmark::State& state, Make make)
{
    // Records whether a Paint event has reached the dialog. It returns false, so the dialog still
    // handles that event itself.
    struct PaintWatch : QObject {
        bool painted = false;
        bool eventFilter(QObject*, QEvent* event) override
        {
            painted = painted || event->type() == QEvent::Paint;
            return false;
        }
    };
    for (auto _ : state) {
        PaintWatch watch;
        std::unique_ptr<QDialog> dialog(make());
        dialog->installEventFilter(&watch);
        dialog->show();
        // The 5 ms cap on each pass keeps the flag checked often. The timed span is creation, show
        // and event handling up to the first paint.
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Deleting the dialog and handling the events it leaves behind are kept out of the timing,
        // and the next iteration starts from a quiet loop.
        state.PauseTiming();
        dialog.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_PlainDialogBaseline(benchmark::State& state)
{
    show_until_painted(state, [] {
        auto* dialog = new QDialog;
        dialog->resize(740, 620);
        return dialog;
    });
}

void BM_SettingsDialog(benchmark::State& state)
{
    show_until_painted(state, [] { return new SettingsDialog; });
}

BENCHMARK(BM_ProcWalkBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ListRunningProcesses)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainDialogBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SettingsDialog)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Offscreen is the default so the run needs no display; a platform already set in the
    // environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The style sheet is applied before any dialog exists, so the plain and the settings dialogs
    // are both styled by it.
    if (const char* qss = std::getenv("VEXO_BENCH_QSS")) {
        QFile file(QString::fromUtf8(qss));
        if (file.open(QIODevice::ReadOnly))
            app.setStyleSheet(QString::fromUtf8(file.readAll()));
    }
    obs_data_t* settings = obs_data_create();
    PluginSettings::apply_defaults(settings);
    PluginSettings::instance().set_data(settings);
    vexo::bench::RatioReporter reporter;
    {
        // Scoped so the programs run through every benchmark and are killed before the ratios are
        // printed.
        Programs programs;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    auto& t = reporter.real_time;
    std::cout << std::fixed << std::setprecision(2);
    // A ratio is printed only when both of its times are above zero. For example, 2.4 ms against
    // 0.8 ms prints 3.00.
    if (t["BM_ProcWalkBaseline"] > 0 && t["BM_ListRunningProcesses"] > 0)
        std::cout << "running-program list / bare /proc walk: "
                  << t["BM_ListRunningProcesses"] / t["BM_ProcWalkBaseline"] << "\n";
    if (t["BM_PlainDialogBaseline"] > 0 && t["BM_SettingsDialog"] > 0)
        std::cout << "settings dialog shown / plain dialog shown: "
                  << t["BM_SettingsDialog"] / t["BM_PlainDialogBaseline"] << "\n";
    // The settings data is cleared from the singleton before it is released.
    PluginSettings::instance().set_data(nullptr);
    obs_data_release(settings);
    benchmark::Shutdown();
    return 0;
}
