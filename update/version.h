// Dotted version numbers of the plugin and of the update manifest.
#pragma once

#include <QList>
#include <QString>

namespace vexo::update {

// "1.0.1": the same text as the module's load line and the User-Agent.
QString installed_version();

// One integer per dot-separated part; empty parts are skipped, a part that is
// not a decimal integer counts as 0 ("1..2" -> 1,2; "1.0.1-beta" -> 1,0,0).
QList<int> parse_version(const QString& version);

// 1 when b is newer than a, -1 when a is newer than b, 0 when they are equal;
// missing parts count as 0 ("1.0" equals "1.0.0").
int compare_versions(const QString& a, const QString& b);

}  // namespace vexo::update
