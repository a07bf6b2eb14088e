#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName("VexoHub");
    QApplication::setApplicationName("Vexo Clips Editor");
    QLabel placeholder("Vexo Clips Editor");
    placeholder.show();
    return app.exec();
}
