/*
 * Turns the checker's answer into a log line and, when a newer version is out, a modal question.
 * run_update_check connects both signals with the checker as context, then starts the request.
 * Both the ready path and the failure path end by scheduling the checker's deletion, so a checker
 * serves a single check.
 */
#include "update/update_prompt.h"

#include "obs_bridge/obs_log.h"
#include "update/version.h"

#include <QDesktopServices>
#include <QMessageBox>

namespace vexo::update {

using obs_bridge::log_module;
using obs_bridge::LogLevel;

void show_update_prompt(UpdateChecker* checker, const ManifestInfo& info,
                        editor::DialogHost& dialogs)
{
    const QString installed = installed_version();
    // A positive result means the manifest's version is newer: installed "1.0.1" against "1.1"
    // gives 1, while an equal or older version only logs.
    if (compare_versions(installed, info.version) > 0) {
        log_module(LogLevel::Info, "update available: " + installed.toStdString() + " -> " +
                                       info.version.toStdString());
        // The version comes from the network: shown as text, never as markup.
        QMessageBox box(QMessageBox::Information, QStringLiteral("Vexo Clips — update available"),
                        QStringLiteral("<b>Update available</b><br><br>Installed: %1<br>Latest: "
                                       "<b>%2</b><br><br>Open the install page to download the "
                                       "new installer?")
                            .arg(installed.toHtmlEscaped(), info.version.toHtmlEscaped()),
                        QMessageBox::Open | QMessageBox::Cancel);
        // Rich text is needed for the bold and line-break tags; the escaping above keeps the
        // manifest's version plain text.
        box.setTextFormat(Qt::RichText);
        // Only the fixed page of the configured host; the manifest's addresses are not followed.
        if (dialogs.exec_dialog(box) == QMessageBox::Open)
            QDesktopServices::openUrl(install_page_url());
    } else {
        log_module(LogLevel::Info, "up to date (" + installed.toStdString() + ")");
    }
    // deleteLater because this runs inside a slot called by the checker's own signal.
    checker->deleteLater();
}

void run_update_check(UpdateChecker* checker, editor::DialogHost& dialogs)
{
    // With the checker as context, both connections vanish when it is deleted; dialogs is held by
    // reference, hence the caller must keep it alive until an answer comes.
    QObject::connect(checker, &UpdateChecker::manifest_ready, checker,
                     [checker, &dialogs](const ManifestInfo& info) {
                         show_update_prompt(checker, info, dialogs);
                     });
    QObject::connect(checker, &UpdateChecker::manifest_failed, checker,
                     [checker](const QString& reason) {
                         log_module(LogLevel::Info, "update check failed: " + reason.toStdString());
                         checker->deleteLater();
                     });
    checker->check();
}

}  // namespace vexo::update
