// The editor's layout file (editor_layout.bin): any content decodes or is refused, what
// decodes encodes back to itself, and restoring a window from it does no harm.
#include "fuzz_support.h"

#include "editor/ui/editor_files.h"

#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>

#include <memory>

using namespace vexo::editor;
using vexo::fuzz::check;

namespace {

QMainWindow* window = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    vexo::fuzz::isolate_data_folder();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    static QMainWindow main_window;
    // Docks in both areas, as the editor has, so that the state's dock layout is read.
    for (const char* name : {"inspector", "bin", "mixer"}) {
        auto* dock = new QDockWidget(QString::fromLatin1(name), &main_window);
        dock->setObjectName(QString::fromLatin1(name));
        main_window.addDockWidget(Qt::RightDockWidgetArea, dock);
    }
    window = &main_window;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    if (const std::optional<LayoutBlocks> blocks = decode_layout(bytes)) {
        const std::optional<LayoutBlocks> again = decode_layout(encode_layout(*blocks));
        check(again && again->geometry == blocks->geometry && again->state == blocks->state,
              "a decoded layout encodes back to itself");
    }
    restore_window_layout(*window, vexo::fuzz::write_input("editor_layout.bin", data, size));
    return 0;
}
