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
    // A read that tells an absent key from a store that could not be read (busy, locked by
    // another program, out of reach); get() folds both into none.
    struct Read {
        enum Status { Found, Absent, Unavailable } status = Absent;
        QString value;
        QByteArray bytes;  // the stored bytes as they are (Found)
        bool utf8 = true;  // false when those bytes are not UTF-8 (value then holds replacements)
    };
    static QCoro::Task<Read> read(QString key);
    // The same with only the stored bytes: value stays empty and utf8 is not checked.
    static QCoro::Task<Read> readBytes(QString key);
    static Read readNow(const QString& key);

    static QCoro::Task<std::optional<QString>> get(QString key);
    // Completes with false on any failure of the store (never throws).
    static QCoro::Task<bool> set(QString key, QString value);
    // The same with the value already in UTF-8 (a large text is not converted again).
    static QCoro::Task<bool> setUtf8(QString key, QByteArray value);
    static QCoro::Task<void> remove(QString key);

    // Blocking forms for code that already runs off the UI thread (tests, tools).
    static std::optional<QString> getNow(const QString& key);
    static bool setNow(const QString& key, const QString& value);
    static void removeNow(const QString& key);

    // Where a damaged database file found by this run was set aside (opening it first if that has
    // not happened yet); empty when the file was sound. The store then starts as a new, empty file.
    static QString setAsideDamaged();

    // Path of the database file; tests may point it elsewhere before the first use.
    static QString databasePath();
    static void setDatabasePathForTesting(const QString& path);
    // Closes the connection so the next call reopens it (tests that change the file underneath).
    static void closeForTesting();
};
} // namespace plumleaf
