#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace plumleaf {
// The per-user key/value store of texts: one SQLite file in the application data folder,
// table prefs(key TEXT PRIMARY KEY, value TEXT NOT NULL). All calls run on one worker thread,
// in call order, so a later write always lands after an earlier one.
class PreferencesStore {
public:
    static QCoro::Task<std::optional<QString>> get(QString key);
    // Completes with false on any failure of the store (never throws).
    static QCoro::Task<bool> set(QString key, QString value);
    static QCoro::Task<void> remove(QString key);

    // Blocking forms for code that already runs off the UI thread (tests, tools).
    static std::optional<QString> getNow(const QString& key);
    static bool setNow(const QString& key, const QString& value);
    static void removeNow(const QString& key);

    // Path of the database file; tests may point it elsewhere before the first use.
    static QString databasePath();
    static void setDatabasePathForTesting(const QString& path);
    // Closes the connection so the next call reopens it (tests that change the file underneath).
    static void closeForTesting();
};
} // namespace plumleaf
