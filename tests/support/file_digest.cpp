/*
 * Hex SHA-1 of a file's bytes, or an empty string when the file cannot be opened or read.
 */
#include "temp_dir.h"

#include <QCryptographicHash>
#include <QFile>

namespace vexo::test {

std::string file_digest(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex().toStdString();
}

}  // namespace vexo::test
