// The standalone clip editor: one editor window on the clip named on the command line.
#include "editor/ui/clip_editor_window.h"
#include "editor/ui/palette.h"
#include "paths/paths.h"

#include <QApplication>
#include <QStringList>

#include <filesystem>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName("VexoHub");
    QApplication::setApplicationName("Vexo Clips Editor");
    // The editor's widgets are drawn for the shared dark palette (inside OBS Studio its
    // theme gives it); a light desktop theme would leave white icons on white buttons.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(vexo::editor::palette::application_palette());

    // Qt builds the argument list from the full Unicode command line; only the first
    // argument counts.
    std::filesystem::path clip;
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 2 && !args[1].isEmpty())
        clip = vexo::paths::path_from_qstring(args[1]);

    int exit_code = 0;
    {
        // Destroyed before the application object; its destructor saves the layout.
        vexo::editor::ClipEditorWindow window(clip, nullptr);
        window.show();
        exit_code = QApplication::exec();
    }
    return exit_code;
}
