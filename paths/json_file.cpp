#include "paths/json_file.h"

#include "paths/atomic_file.h"
#include "paths/paths.h"

#include <QFile>
#include <QJsonParseError>

namespace vexo::queue {

QJsonDocument read_json_file(const std::filesystem::path& path)
{
    QFile file(paths::to_qstring(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    return doc;
}

bool write_json_file_atomic(const std::filesystem::path& path, const QJsonDocument& doc)
{
    // QFile reports a short write on a full disk as success, so the write goes
    // through the checked, flushed helper.
    return paths::write_file_atomic(path, doc.toJson(QJsonDocument::Indented), ".tmp");
}

}  // namespace vexo::queue
