/*
 * Reads a JSON file whole and classifies the outcome, moves a damaged file aside under a
 * timestamped free name, and writes JSON through paths::write_file_atomic. Reads go through
 * paths::file_to_read first, so a kept copy of a missing file is put back, or read in its place.
 */
#include "paths/json_file.h"

#include "paths/atomic_file.h"
#include "paths/kept_copy.h"
#include "paths/paths.h"

#include <QDateTime>
#include <QFile>
#include <QJsonParseError>

#include <system_error>

namespace vexo::queue {

namespace {

// More damaged copies of one file within one second than this are not expected.
constexpr int kMaxAsideNames = 100;

}  // namespace

QJsonDocument read_json_file(const std::filesystem::path& path)
{
    // The status is dropped, so missing, unreadable and damaged files all give a null document.
    return read_json_file_checked(path).doc;
}

JsonFileRead read_json_file_checked(const std::filesystem::path& path)
{
    using Status = JsonFileRead::Status;
    const std::filesystem::path file_path = paths::file_to_read(path);
    std::error_code ec;
    const auto status = std::filesystem::status(file_path, ec);
    // The not_found type is tested before ec, so a missing file is told apart from one whose
    // status could not be read.
    if (status.type() == std::filesystem::file_type::not_found)
        return {Status::missing, {}};
    if (ec || !std::filesystem::is_regular_file(status))
        return {Status::unreadable, {}};
    QFile file(paths::to_qstring(file_path));
    if (!file.open(QIODevice::ReadOnly))
        return {Status::unreadable, {}};
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {Status::unreadable, {}};
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError)
        return {Status::damaged, {}};
    return {Status::ok, doc};
}

std::optional<std::filesystem::path> set_damaged_file_aside(const std::filesystem::path& path)
{
    // Seconds are the finest step, so a second move within the same second gets "-2" appended, and
    // so on up to "-100".
    const QString base =
        paths::to_qstring(path) + QStringLiteral(".damaged-") +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int i = 1; i <= kMaxAsideNames; ++i) {
        const QString aside = i == 1 ? base : base + QStringLiteral("-%1").arg(i);
        if (QFile::exists(aside))
            continue;
        // QFile::rename never replaces an existing file either.
        if (!QFile::rename(paths::to_qstring(path), aside))
            return std::nullopt;
        return paths::path_from_qstring(aside);
    }
    return std::nullopt;
}

bool write_json_file_atomic(const std::filesystem::path& path, const QJsonDocument& doc,
                            std::error_code* error)
{
    // QFile reports a short write on a full disk as success, so the write goes
    // through the checked, flushed helper.
    return paths::write_file_atomic(path, doc.toJson(QJsonDocument::Indented), ".tmp",
                                    platform::FileAccess::everyone, error);
}

}  // namespace vexo::queue
