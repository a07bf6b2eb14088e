/*
 * Supplies the build-time VEXO_WEB_HOST string as the host text and as addresses on that host.
 */
#include "upload/web_host.h"

#ifndef VEXO_WEB_HOST
#error "VEXO_WEB_HOST is set by the build (CMake cache variable of the same name)"
#endif

namespace vexo::upload {

QString web_host()
{
    // QStringLiteral needs a literal, so the build must define VEXO_WEB_HOST as a quoted string.
    return QStringLiteral(VEXO_WEB_HOST);
}

QUrl web_url(const QString& path)
{
    // Joins host and path as they are, with no slash added between them.
    return QUrl(web_host() + path);
}

}  // namespace vexo::upload
