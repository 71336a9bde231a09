#include "services/storage_service.h"
#include "models/json_types.h"
#include "services/local_files_io.h"
#include "services/off_thread.h"
#include "services/preferences_store.h"
#include "services/settings_service.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <coroutine>
#include <deque>
#include <stdexcept>

namespace plumleaf {
namespace {

const QString kBooksKey = QStringLiteral("plumleaf_books");
const QString kSaveLocationKey = QStringLiteral("plumleaf_save_location");

QStringList g_lastRescues;
QString g_lastRecoveredFrom;

// Counts the elements of a top-level array without building the document.
class CountingSax : public nlohmann::json_sax<Json> {
public:
    long long count = 0;
    bool topIsArray = false;

    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t&) override { return value(); }
    bool string(string_t&) override { return value(); }
    bool binary(binary_t&) override { return value(); }
    bool start_object(std::size_t) override { value(); ++m_depth; return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { --m_depth; return true; }
    bool start_array(std::size_t) override
    {
        if (m_depth == 0)
            topIsArray = true;
        value();
        ++m_depth;
        return true;
    }
    bool end_array() override { --m_depth; return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    int m_depth = 0;
    bool value()
    {
        if (m_depth == 1)
            ++count;
        return true;
    }
};

// One save at a time, in the order the saves were called. A waiting save is resumed from the
// event loop, not from inside the one that just finished.
class SaveTurns {
public:
    struct Awaiter {
        SaveTurns& turns;
        bool await_ready()
        {
            if (turns.m_busy)
                return false;
            turns.m_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { turns.m_waiting.push_back(handle); }
        void await_resume() {}
    };
    struct Turn {
        SaveTurns* turns;
        Turn(SaveTurns* t) : turns(t) {}
        Turn(const Turn&) = delete;
        ~Turn() { turns->release(); }
    };

    Awaiter next() { return Awaiter{*this}; }

private:
    void release()
    {
        if (m_waiting.empty()) {
            m_busy = false;
            return;
        }
        std::coroutine_handle<> handle = m_waiting.front();
        m_waiting.pop_front();
        QMetaObject::invokeMethod(QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};

SaveTurns& saveTurns()
{
    static SaveTurns turns;
    return turns;
}

bool isBlank(const QString& text)
{
    return text.trimmed().isEmpty();
}

QString copyFilePath(const QString& folder)
{
    return QDir(folder).filePath(QString::fromLatin1(local_files_io::kLibraryCopyName));
}

// Reads a copy like _readCopy, but a copy that exists and cannot be read is kept aside first.
QCoro::Task<std::optional<QString>> readCopyKeepingUnreadable(std::optional<QString> folder)
{
    if (!folder || folder->isEmpty())
        co_return std::nullopt;
    try {
        std::optional<QString> text = co_await local_files_io::readTextFile(*folder);
        co_return text;
    } catch (const std::exception&) {
    }
    const std::optional<QByteArray> raw = co_await local_files_io::readLocalBytes(copyFilePath(*folder));
    if (raw) {
        const std::optional<QString> kept = co_await StorageService::keepUnreadable(kBooksKey, *raw);
        if (kept)
            g_lastRescues.append(*kept);
    }
    co_return std::nullopt;
}

QCoro::Task<void> keepIfNotBlank(const QString& text)
{
    if (isBlank(text))
        co_return;
    const QByteArray bytes = text.toUtf8();
    const std::optional<QString> kept = co_await StorageService::keepUnreadable(kBooksKey, bytes);
    if (kept)
        g_lastRescues.append(*kept);
}

std::optional<QString> writeRescueFile(const QString& folder, const QString& baseName, const QByteArray& bytes)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return std::nullopt;
    QDir dir(folder);
    const QString prefix = baseName + QStringLiteral(".unreadable-");
    for (const QFileInfo& info : dir.entryInfoList({prefix + QStringLiteral("*.json")}, QDir::Files)) {
        if (info.size() != bytes.size())
            continue;
        QFile existing(info.filePath());
        if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
            return info.filePath();
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QString path = dir.filePath(prefix + stamp + QStringLiteral(".json"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = dir.filePath(prefix + stamp + QStringLiteral("-%1.json").arg(n));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return std::nullopt;
    return path;
}
} // namespace

int StorageService::_bookCount(const QString& text)
{
    if (isBlank(text))
        return -1;
    const QByteArray utf8 = text.toUtf8();
    CountingSax sax;
    if (!Json::sax_parse(utf8.constBegin(), utf8.constEnd(), &sax) || !sax.topIsArray)
        return -1;
    return int(sax.count);
}

QCoro::Task<std::optional<QString>> StorageService::_libraryFolder()
{
    try {
        QString folder = co_await local_files_io::libraryFolder();
        co_return folder;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<QString>> StorageService::_readCopy(std::optional<QString> folder)
{
    if (!folder || folder->isEmpty())
        co_return std::nullopt;
    try {
        std::optional<QString> text = co_await local_files_io::readTextFile(*folder);
        co_return text;
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> StorageService::_writeCopy(std::optional<QString> folder, QString text)
{
    if (!folder || folder->isEmpty())
        co_return;
    try {
        co_await local_files_io::writeTextFile(*folder, text);
    } catch (const std::exception&) {
    }
}

QCoro::Task<QString> StorageService::loadBooks()
{
    g_lastRescues.clear();
    g_lastRecoveredFrom.clear();

    // Results of co_await are kept in named locals: GCC 12 mishandles temporaries in the same
    // full expression as a co_await.
    const std::optional<QString> storedValue = co_await PreferencesStore::get(kBooksKey);
    const QString stored = storedValue.value_or(QString());
    if (_bookCount(stored) >= 0)
        co_return stored;
    // Anything here but white space is something we once wrote and can no longer read.
    co_await keepIfNotBlank(stored);

    const std::optional<QString> folder = co_await _libraryFolder();
    std::optional<QString> copy = co_await readCopyKeepingUnreadable(folder);
    QString source = folder.value_or(QString());
    if (!copy) {
        const std::optional<QString> saveLocationValue = co_await PreferencesStore::get(kSaveLocationKey);
        const QString saveLocation = saveLocationValue.value_or(QString());
        copy = co_await readCopyKeepingUnreadable(saveLocation);
        source = saveLocation;
    }
    if (!copy)
        co_return QString();
    if (_bookCount(*copy) < 0) {
        co_await keepIfNotBlank(*copy);
        co_return QString();
    }
    co_await PreferencesStore::set(kBooksKey, *copy);
    g_lastRecoveredFrom = source;
    co_return *copy;
}

// The three writes of one save; the caller holds the save turn.
static QCoro::Task<void> writeLibraryText(QString text)
{
    if (!co_await PreferencesStore::set(kBooksKey, text))
        throw std::runtime_error("The library could not be saved.");
    const std::optional<QString> libraryFolder = co_await StorageService::_libraryFolder();
    co_await StorageService::_writeCopy(libraryFolder, text);
    const QString saveLocation = PlumSettings::instance().saveLocation;
    if (!saveLocation.isEmpty())
        co_await StorageService::_writeCopy(saveLocation, text);
}

QCoro::Task<void> StorageService::saveBooks(QString text)
{
    co_await saveTurns().next();
    SaveTurns::Turn turn(&saveTurns());
    co_await writeLibraryText(text);
}

QCoro::Task<void> StorageService::saveBooksEncodedOffThread(std::function<QString()> encode)
{
    co_await saveTurns().next();
    SaveTurns::Turn turn(&saveTurns());
    const QString text = co_await runOffThread(std::move(encode));
    co_await writeLibraryText(text);
}

QCoro::Task<std::optional<QString>> StorageService::keepUnreadable(QString baseName, QByteArray bytes)
{
    const std::optional<QString> folder = co_await _libraryFolder();
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    auto work = [folder, appData, baseName, bytes]() -> std::optional<QString> {
        if (folder) {
            if (auto kept = writeRescueFile(*folder, baseName, bytes))
                return kept;
        }
        return writeRescueFile(appData, baseName, bytes);
    };
    std::optional<QString> kept = co_await runOffThread(std::move(work));
    co_return kept;
}

QStringList StorageService::lastLoadRescues()
{
    return g_lastRescues;
}

QString StorageService::lastLoadRecoveredFrom()
{
    return g_lastRecoveredFrom;
}
} // namespace plumleaf
