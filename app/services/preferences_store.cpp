#include "services/preferences_store.h"
#include <QCoro/QCoroFuture>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <sqlite3.h>
#include <filesystem>
#include <mutex>

namespace plumleaf {
namespace {

thread_local bool t_onStoreThread = false;

// How long a call waits for another program's lock on the file: reads give up sooner, so a start
// beside a program that holds the file is not held up for long (it is told and tries again).
constexpr int kReadWaitMs = 1500;
constexpr int kWriteWaitMs = 5000;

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

    // Opens lazily; a failed open is retried by the next call. The first open of a file checks it:
    // a damaged database is set aside (see setAsideDamaged) and a fresh one started in its place.
    // Without `create`, a file that does not exist is left so (null, `absent` set): reading an
    // empty store needs no file, and a first start that stores nothing makes none.
    sqlite3* connection(bool create)
    {
        absent = false;
        if (db)
            return db;
        const QString file = currentPath();
        if (!create && fileMissing(file)) {
            absent = true;
            return nullptr;
        }
        QDir().mkpath(QFileInfo(file).absolutePath());
        sqlite3* handle = open(file);
        if (!handle && lastOpenDamaged && checkedPath != file) {
            checkedPath = file;
            setAside(file);
            handle = open(file);
        }
        if (handle)
            checkedPath = file;
        db = handle;
        return db;
    }

    // True only when the file is certainly not there; a file that cannot be looked at (no
    // permission, out of reach) is opened, and fails as unavailable.
    static bool fileMissing(const QString& file)
    {
        std::error_code error;
        const auto status = std::filesystem::status(std::filesystem::path(file.toStdU16String()), error);
        return status.type() == std::filesystem::file_type::not_found;
    }

    bool absent = false;  // the last connection(false) found no file
    bool lastOpenDamaged = false;
    QString checkedPath;    // the file already checked by this process
    QString setAsidePath;   // where a damaged file was moved, empty if none

    static bool isDamage(int code)
    {
        code &= 0xff;
        return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
    }

    // Opens and prepares the file; on the first open of a path also runs a quick check.
    // lastOpenDamaged tells a damaged file from one that is only busy or out of reach.
    sqlite3* open(const QString& file)
    {
        lastOpenDamaged = false;
        sqlite3* handle = nullptr;
        const QByteArray name = QFile::encodeName(file);
        int rc = sqlite3_open_v2(name.constData(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                                 nullptr);
        if (rc != SQLITE_OK) {
            lastOpenDamaged = isDamage(rc);
            sqlite3_close_v2(handle);
            return nullptr;
        }
        sqlite3_busy_timeout(handle, kReadWaitMs);
        // Large pages: the library is one big value, and 64 KiB pages cut the bookkeeping of its
        // overflow chain (and the journal frames) sixteen-fold against the default 4 KiB.
        // A checkpoint writes every saved page a second time, into the database; it is kept out
        // of the saves and made once the store has been idle a moment (see scheduleCheckpoint),
        // or when the log passes 2048 pages (128 MiB), or when the connection closes.
        const char* setup =
            "PRAGMA page_size=65536;"
            "PRAGMA journal_mode=WAL;"
            "PRAGMA synchronous=FULL;"
            "PRAGMA wal_autocheckpoint=2048;"
            "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY, value TEXT NOT NULL);";
        rc = sqlite3_exec(handle, setup, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK && checkedPath != file)
            rc = quickCheck(handle);
        if (rc == SQLITE_OK)
            enlargePages(handle);
        if (rc != SQLITE_OK) {
            lastOpenDamaged = isDamage(rc);
            sqlite3_close_v2(handle);
            return nullptr;
        }
        return handle;
    }

    // A file made with smaller pages is rewritten once with large ones (VACUUM is atomic); when
    // that cannot be done now (busy), it is simply tried again at the next start.
    static void enlargePages(sqlite3* handle)
    {
        sqlite3_stmt* stmt = nullptr;
        int pageSize = 0;
        if (sqlite3_prepare_v2(handle, "PRAGMA page_size", -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            pageSize = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
        if (pageSize == 0 || pageSize >= 65536)
            return;
        sqlite3_exec(handle, "PRAGMA journal_mode=DELETE; PRAGMA page_size=65536; VACUUM;", nullptr, nullptr, nullptr);
        sqlite3_exec(handle, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr);
    }

    // SQLITE_OK for a sound file, SQLITE_CORRUPT when the check finds damage, or the error met.
    static int quickCheck(sqlite3* handle)
    {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(handle, "PRAGMA quick_check", -1, &stmt, nullptr);
        if (rc != SQLITE_OK)
            return rc;
        rc = sqlite3_step(stmt);
        int result = SQLITE_OK;
        if (rc == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            if (!text || qstrcmp(text, "ok") != 0)
                result = SQLITE_CORRUPT;
        } else {
            result = rc;
        }
        sqlite3_finalize(stmt);
        return result;
    }

    // Moves the damaged file (with its journal files) to "{name}.damaged-{time}{suffix}" beside it.
    void setAside(const QString& file)
    {
        const QFileInfo info(file);
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
        QString target = info.dir().filePath(info.completeBaseName() + QStringLiteral(".damaged-") + stamp + u'.' + info.suffix());
        for (int n = 2; QFileInfo::exists(target); ++n)
            target = info.dir().filePath(info.completeBaseName() + QStringLiteral(".damaged-%1-%2.").arg(stamp).arg(n) + info.suffix());
        if (!QFile::rename(file, target))
            return;
        for (const char* journal : {"-wal", "-shm", "-journal"}) {
            const QString suffix = QString::fromLatin1(journal);
            if (QFileInfo::exists(file + suffix))
                QFile::rename(file + suffix, target + suffix);
        }
        setAsidePath = target;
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

// With `decode` false the value is left empty and utf8 unchecked: a caller that parses the bytes
// itself need not turn a large text into UTF-16 first.
PreferencesStore::Read readDirect(const QString& key, bool decode = true)
{
    using Read = PreferencesStore::Read;
    Store& s = store();
    std::lock_guard lock(s.mutex);
    sqlite3* db = s.connection(false);
    if (!db)
        return {s.absent ? Read::Absent : Read::Unavailable, {}, {}, true};
    sqlite3_busy_timeout(db, kReadWaitMs);
    Statement q(db, "SELECT value FROM prefs WHERE key = ?1");
    if (!q)
        return {Read::Unavailable, {}, {}, true};
    const QByteArray k = key.toUtf8();
    sqlite3_bind_text(q.stmt, 1, k.constData(), int(k.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(q.stmt);
    if (rc == SQLITE_DONE)
        return {Read::Absent, {}, {}, true};
    if (rc != SQLITE_ROW)
        return {Read::Unavailable, {}, {}, true};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q.stmt, 0));
    const int size = sqlite3_column_bytes(q.stmt, 0);
    Read read{Read::Found, {}, QByteArray(text, size), true};
    if (!decode)
        return read;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    read.value = decoder(read.bytes);
    read.utf8 = !decoder.hasError();
    return read;
}

std::optional<QString> getDirect(const QString& key)
{
    PreferencesStore::Read read = readDirect(key);
    if (read.status != PreferencesStore::Read::Found)
        return std::nullopt;
    return std::move(read.value);
}

bool setDirect(const QString& key, const QByteArray& v)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    sqlite3* db = s.connection(true);
    if (!db)
        return false;
    sqlite3_busy_timeout(db, kWriteWaitMs);
    Statement q(db, "INSERT INTO prefs(key, value) VALUES(?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    if (!q)
        return false;
    const QByteArray k = key.toUtf8();
    sqlite3_bind_text(q.stmt, 1, k.constData(), int(k.size()), SQLITE_STATIC);
    if (sqlite3_bind_text64(q.stmt, 2, v.constData(), sqlite3_uint64(v.size()), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
        return false;
    return sqlite3_step(q.stmt) == SQLITE_DONE;
}

void removeDirect(const QString& key)
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    sqlite3* db = s.connection(false);
    if (!db)
        return;
    Statement q(db, "DELETE FROM prefs WHERE key = ?1");
    if (!q)
        return;
    const QByteArray k = key.toUtf8();
    sqlite3_bind_text(q.stmt, 1, k.constData(), int(k.size()), SQLITE_STATIC);
    sqlite3_step(q.stmt);
}

// Copies the log's pages into the database, so that the next write starts the log afresh. It
// waits for nobody: what another program's reading keeps back is copied another time.
void checkpointDirect()
{
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (s.db)
        sqlite3_wal_checkpoint_v2(s.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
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
// After a write from the UI thread: a checkpoint once no write has come for kIdleCheckpointMs, so
// that a burst of saves pays for one, after the last, instead of every few saves paying in turn.
constexpr int kIdleCheckpointMs = 2000;
void scheduleCheckpoint()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    static QPointer<QTimer> idle;
    if (!idle) {
        idle = new QTimer(app);
        idle->setSingleShot(true);
        idle->setInterval(kIdleCheckpointMs);
        QObject::connect(idle, &QTimer::timeout, [] { static_cast<void>(enqueue(checkpointDirect)); });
    }
    idle->start();
}
} // namespace

QCoro::Task<std::optional<QString>> PreferencesStore::get(QString key)
{
    auto future = enqueue([key] { return getDirect(key); });
    auto result = co_await future;
    co_return result;
}

QCoro::Task<PreferencesStore::Read> PreferencesStore::read(QString key)
{
    auto future = enqueue([key] { return readDirect(key); });
    auto result = co_await future;
    co_return result;
}

QCoro::Task<PreferencesStore::Read> PreferencesStore::readBytes(QString key)
{
    auto future = enqueue([key] { return readDirect(key, false); });
    auto result = co_await future;
    co_return result;
}

PreferencesStore::Read PreferencesStore::readNow(const QString& key)
{
    return runNow([key] { return readDirect(key); });
}

QCoro::Task<bool> PreferencesStore::set(QString key, QString value)
{
    auto future = enqueue([key, value = std::move(value)] { return setDirect(key, value.toUtf8()); });
    auto result = co_await future;
    scheduleCheckpoint();
    co_return result;
}

QCoro::Task<bool> PreferencesStore::setUtf8(QString key, QByteArray value)
{
    auto future = enqueue([key, value = std::move(value)] { return setDirect(key, value); });
    auto result = co_await future;
    scheduleCheckpoint();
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
    return runNow([key, value] { return setDirect(key, value.toUtf8()); });
}

void PreferencesStore::removeNow(const QString& key)
{
    runNow([key] { removeDirect(key); });
}

QString PreferencesStore::setAsideDamaged()
{
    return runNow([] {
        Store& s = store();
        std::lock_guard lock(s.mutex);
        s.connection(false);
        return s.setAsidePath;
    });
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
        s.checkedPath.clear();
        s.setAsidePath.clear();
    });
}

void PreferencesStore::closeForTesting()
{
    runNow([] { store().close(); });
}
} // namespace plumleaf
