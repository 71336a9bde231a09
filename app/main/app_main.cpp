#include "main/app_main.h"
#include "services/book_service.h"
#include "services/settings_service.h"
#include <QStringList>

namespace plumleaf {

QCoro::Task<StartupReport> loadStartupState()
{
    // Settings first: the library's save location must be known before the first save.
    co_await PlumSettings::instance().load();
    co_await BookService::load();

    QStringList notices;
    for (const QString& n : {BookService::loadNotice(), PlumSettings::instance().loadNotice()})
        if (!n.isEmpty())
            notices.append(n);
    co_return StartupReport{notices.join(QLatin1Char(' '))};
}
} // namespace plumleaf
