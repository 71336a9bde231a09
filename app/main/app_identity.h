#pragma once
#include <QCoreApplication>

namespace plumleaf {
// The names Qt uses for the per-user data folder (where the preferences store lives).
inline void setApplicationIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Plumleaf"));
    QCoreApplication::setApplicationName(QStringLiteral("Plumleaf"));
}
} // namespace plumleaf
