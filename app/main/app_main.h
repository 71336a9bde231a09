#pragma once
#include <QCoro/QCoroTask>
#include <QString>

namespace plumleaf {
struct StartupReport {
    // Shown once on the message line of the first screen; empty when everything was read.
    QString notice;
};

// Loads the settings and then the library, each to completion, before any screen exists.
// Stored data that could not be read never stops the start: it is kept in a rescue file and
// the report says so.
QCoro::Task<StartupReport> loadStartupState();
} // namespace plumleaf
