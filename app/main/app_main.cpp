/*
 * Loads the settings and then the library, one after the other, and gathers whatever went wrong
 * into one line of text for the first screen. The notices are asked for after both loads have
 * finished, and problems are reported as text in the StartupReport.
 */
#include "main/app_main.h"
#include "services/book_service.h"
#include "services/preferences_store.h"
#include "services/settings_service.h"
#include "services/storage_service.h"
#include <QStringList>

namespace plumleaf {

QCoro::Task<StartupReport> loadStartupState()
{
    // Settings first: the library's save location must be known before the first save.
    co_await PlumSettings::instance().load();
    co_await BookService::load();

    QStringList notices;
    const QString setAside = PreferencesStore::setAsideDamaged();
    if (!setAside.isEmpty()) {
        QString notice = QStringLiteral("The file where Plumleaf keeps your settings and books was damaged, so it was set "
                                        "aside as %1 and a new one was started; the settings are back to their usual values.")
                             .arg(setAside);
        // Asked for only when a file was set aside, so the sentence about restored books cannot
        // appear on its own.
        const QString copy = StorageService::lastLoadRecoveredFrom();
        if (!copy.isEmpty())
            notice += QStringLiteral(" Your books were restored from the copy in %1.").arg(copy);
        notices.append(notice);
    }
    // Empty notices are left out so that the join adds no stray spaces; with none at all the
    // report's notice is empty.
    for (const QString& n : {BookService::loadNotice(), PlumSettings::instance().loadNotice()})
        if (!n.isEmpty())
            notices.append(n);
    co_return StartupReport{notices.join(QLatin1Char(' '))};
}
} // namespace plumleaf
