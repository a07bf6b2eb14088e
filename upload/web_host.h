// The product's web host: one build-time setting (CMake cache variable
// VEXO_WEB_HOST) shared by the update check and the web-service client.
#pragma once

#include <QString>
#include <QUrl>

namespace vexo::upload {

// "https://" and the host (with a port when one was configured), no trailing slash.
QString web_host();

// An address on the web host; `path` starts with '/' (for example "/install").
QUrl web_url(const QString& path);

}  // namespace vexo::upload
