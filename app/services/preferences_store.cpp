#include "services/preferences_store.h"
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <sqlite3.h>
#include <mutex>

namespace plumleaf {
namespace {

thread_local bool t_onStoreThread = false;

// The connection and the one worker thread that every store call runs on. The pool is declared
// last so it is torn down (waiting for queued writes) before the connection closes.
struct Store {
    std::mutex mutex;
    sqlite3* db = nullptr;
    QString path;
    QThreadPool pool;

    Store()
    {
        pool.setMaxThreadCount(1);
        pool.setExpiryTimeout(-1);
    }
    ~Store()
    {
        pool.waitForDone();
        close();
    }

    void close()
    {
        std::lock_guard lock(mutex);
        if (db)
            sqlite3_close_v2(db);
        db = nullptr;
    }

    QString currentPath()
    {
        if (path.isEmpty())
            path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/prefs.sqlite3");
        return path;
    }

    // Opens lazily; a failed open is retried by the next call.
    sqlite3* connection()
    {
        if (db)
            return db;
        const QString file = currentPath();
        QDir().mkpath(QFileInfo(file).absolutePath());
        sqlite3* handle = nullptr;
        const QByteArray name = QFile::encodeName(file);
        if (sqlite3_open_v2(name.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            sqlite3_close_v2(handle);
            return nullptr;
        }
        sqlite3_busy_timeout(handle, 5000);
        const char* setup =
            "PRAGMA journal_mode=WAL;"
            "PRAGMA synchronous=FULL;"
            "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, value TEXT NOT NULL);";
        if (sqlite3_exec(handle, setup, nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(handle);
            return nullptr;
        }
        db = handle;
        return db;
    }
};

Store& store()
{
    static Store instance;
    return instance;
}

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
    ~Statement() { sqlite3_finalize(stmt); }
    explicit operator bool() const { return stmt != nullptr; }
};

std::optional<QString> getDirect(const QString& key)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    sqlite3* db = s.connection();
    if (!db)
        return std::nullopt;
    Statement q(db, "SELECT value FROM prefs WHERE key = ?1");
    if (!q)
        return std::nullopt;
    const QByteArray k = key.toUtf8();
    sqlite3_bind_text(q.stmt, 1, k.constData(), int(k.size()), SQLITE_STATIC);
    if (sqlite3_step(q.stmt) != SQLITE_ROW)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q.stmt, 0));
    const int bytes = sqlite3_column_bytes(q.stmt, 0);
    return QString::fromUtf8(text, bytes);
}

bool setDirect(const QString& key, const QString& value)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    sqlite3* db = s.connection();
    if (!db)
        return false;
    Statement q(db, "INSERT INTO prefs(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!q)
        return false;
    const QByteArray k = key.toUtf8();
    const QByteArray v = value.toUtf8();
    sqlite3_bind_text(q.stmt, 1, k.constData(), int(k.size()), SQLITE_STATIC);
    if (sqlite3_bind_text64(q.stmt, 2, v.constData(), sqlite3_uint64(v.size()), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
        return false;
    return sqlite3_step(q.stmt) == SQLITE_DONE;
}

void removeDirect(const QString& key)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    sqlite3* db = s.connection();
    if (!db)
        return;
    Statement q(db, "DELETE FROM prefs WHERE key = ?1");
    if (!q)
        return;
    const QByteArray k = key.toUtf8();
    sqlite3_bind_text(q.stmt, 1, k.constData(), int(k.size()), SQLITE_STATIC);
    sqlite3_step(q.stmt);
}

// Queues fn behind every earlier store call.
template <typename Fn>
auto enqueue(Fn fn)
{
    return QtConcurrent::run(&store().pool, [fn = std::move(fn)]() {
        t_onStoreThread = true;
        return fn();
    });
}

// Blocking call that still keeps call order with the queued ones.
template <typename Fn>
auto runNow(Fn fn)
{
    if (t_onStoreThread)
        return fn();
    auto future = enqueue(std::move(fn));
    future.waitForFinished();
    if constexpr (!std::is_void_v<decltype(fn())>)
        return future.result();
}
} // namespace

QCoro::Task<std::optional<QString>> PreferencesStore::get(QString key)
{
    auto future = enqueue([key] { return getDirect(key); });
    auto result = co_await future;
    co_return result;
}

QCoro::Task<bool> PreferencesStore::set(QString key, QString value)
{
    auto future = enqueue([key, value = std::move(value)] { return setDirect(key, value); });
    auto result = co_await future;
    co_return result;
}

QCoro::Task<void> PreferencesStore::remove(QString key)
{
    auto future = enqueue([key] { removeDirect(key); });
    co_await future;
}

std::optional<QString> PreferencesStore::getNow(const QString& key)
{
    return runNow([key] { return getDirect(key); });
}

bool PreferencesStore::setNow(const QString& key, const QString& value)
{
    return runNow([key, value] { return setDirect(key, value); });
}

void PreferencesStore::removeNow(const QString& key)
{
    runNow([key] { removeDirect(key); });
}

QString PreferencesStore::databasePath()
{
    return runNow([] {
        Store& s = store();
        std::lock_guard lock(s.mutex);
        return s.currentPath();
    });
}

void PreferencesStore::setDatabasePathForTesting(const QString& path)
{
    runNow([path] {
        Store& s = store();
        s.close();
        std::lock_guard lock(s.mutex);
        s.path = path;
    });
}

void PreferencesStore::closeForTesting()
{
    runNow([] { store().close(); });
}
} // namespace plumleaf
