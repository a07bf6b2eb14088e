/*
 * Supports the alias tab in three ways: it lists running programs, and it writes and reads the
 * alias list as JSON. Processes are paired with a path key and a QString name. Rows with the same
 * key are reduced to one, and the rest are ordered by name. The export and import functions use
 * the same "path" and "alias" fields, so an exported file reads back as the same list.
 */
#include "obs_bridge/alias_tools.h"

#include "paths/paths.h"
#include "platform/platform.h"
#include "paths/json_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>

namespace vexo::obs_bridge {

std::vector<ProcessInfo> list_running_processes()
{
    // The key and the name are computed once per process, so neither sort converts paths in its
    // comparator.
    struct Row {
        ProcessInfo info;
        std::filesystem::path::string_type key;
        QString name;
    };
    std::vector<Row> rows;
    for (platform::RunningProcess& process : platform::running_processes()) {
        auto key = paths::path_key(process.full_path);
        QString name = paths::to_qstring(process.exe_name);
        rows.push_back({{std::move(process.exe_name), std::move(process.full_path)},
                        std::move(key),
                        std::move(name)});
    }
    // One entry per image path, whatever its separators; letter case counts.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
    // std::unique removes only adjacent duplicates, which is why the sort by key comes first.
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](const Row& a, const Row& b) { return a.key == b.key; }),
               rows.end());
    // std::sort is not stable, so names that differ only in case end in no defined order.
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    std::vector<ProcessInfo> result;
    result.reserve(rows.size());
    for (Row& row : rows)
        result.push_back(std::move(row.info));
    return result;
}

bool export_aliases(const std::filesystem::path& file, const std::vector<AliasEntry>& aliases)
{
    QJsonArray array;
    for (const AliasEntry& entry : aliases) {
        QJsonObject object;
        object.insert("path", paths::to_qstring(entry.path));
        object.insert("alias", QString::fromStdString(entry.alias));
        array.append(object);
    }
    return queue::write_json_file_atomic(file, QJsonDocument(array));
}

std::optional<std::vector<AliasEntry>> import_aliases(const std::filesystem::path& file)
{
    const QJsonDocument doc = queue::read_json_file(file);
    // An unreadable or non-array document gives no value. An array with no usable element gives an
    // empty list instead.
    if (doc.isNull() || !doc.isArray())
        return std::nullopt;
    std::vector<AliasEntry> result;
    for (const QJsonValue& value : doc.array()) {
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        const QString path = object.value("path").toString();
        const QString alias = object.value("alias").toString();
        // A missing or non-string field reads as an empty QString, so such elements are skipped as
        // well.
        if (path.isEmpty() || alias.isEmpty())
            continue;
        result.push_back({paths::path_from_qstring(path), alias.toStdString()});
    }
    return result;
}

}  // namespace vexo::obs_bridge
