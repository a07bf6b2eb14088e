/*
 * Supplies the plugin's own version and compares dotted versions part by part as integers.
 */
#include "update/version.h"

#include "compat/qt_compat.h"

#include <QStringList>

namespace vexo::update {

QString installed_version()
{
    return QStringLiteral("1.0.1");
}

QList<int> parse_version(const QString& version)
{
    QList<int> numbers;
    for (const QString& part : version.split('.', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int number = part.toInt(&ok, 10);
        numbers.append(ok ? number : 0);
    }
    return numbers;
}

int compare_versions(const QString& a, const QString& b)
{
    const QList<int> left = parse_version(a);
    const QList<int> right = parse_version(b);
    // Pads the shorter list with zeros: "1.0" against "1.0.1" reaches index 2 as 0 against 1 and
    // returns 1.
    const compat::size_type count = std::max(left.size(), right.size());
    for (compat::size_type i = 0; i < count; ++i) {
        const int x = i < left.size() ? left[i] : 0;
        const int y = i < right.size() ? right[i] : 0;
        if (x != y)
            return y > x ? 1 : -1;
    }
    return 0;
}

}  // namespace vexo::update
