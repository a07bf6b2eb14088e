// A stand-in desktop file manager on the session bus: writes each ShowItems request's
// URIs, one a line, to the file named by its first argument, and prints "ready" once
// it owns its bus name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QObject>
#include <QStringList>

#include <cstdio>

class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    explicit FakeFileManager(QString log) : log(std::move(log)) {}

public slots:
    void ShowItems(const QStringList& uris, const QString& /*startup_id*/)
    {
        QFile out(log);
        if (out.open(QIODevice::Append))
            out.write((uris.join('\n') + '\n').toUtf8());
    }

private:
    QString log;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    FakeFileManager manager(app.arguments().value(1));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject("/org/freedesktop/FileManager1", &manager,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.freedesktop.FileManager1"))
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "fake_file_manager.moc"
