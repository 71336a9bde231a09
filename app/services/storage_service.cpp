#include "services/storage_service.h"
#include "models/book.h"
#include "models/json_types.h"
#include "platform/platform_seam.h"
#include "services/local_files_io.h"
#include "services/off_thread.h"
#include "services/preferences_store.h"
#include "services/settings_service.h"
#include "services/store_keys.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStandardPaths>
#include <coroutine>
#include <deque>
#include <stdexcept>

namespace plumleaf {
namespace {

const QString& kBooksKey = store_keys::books;
const QString& kSaveLocationKey = store_keys::saveLocation;

// The text loadBooks() found usable, decoded into records on the way (so a load parses once);
// books is none when the array holds something that is no book.
struct DecodedText {
    QByteArray utf8;
    std::optional<QList<BookPtr>> books;
};
std::optional<DecodedText> g_decoded;

QStringList g_lastRescues;
QString g_lastRecoveredFrom;
// The books key could not be read at load (the store was held by another program); the library
// in use came from g_loadedText (a copy, or empty).
bool g_keyUnread = false;
QString g_loadedText;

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
    bool start_object(std::size_t) override { value(); return enter(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { --m_depth; return true; }
    bool start_array(std::size_t) override
    {
        if (m_depth == 0)
            topIsArray = true;
        value();
        return enter();
    }
    bool end_array() override { --m_depth; return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    int m_depth = 0;
    bool enter() { return ++m_depth <= kMaxJsonDepth; }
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
    const std::optional<QByteArray> raw = co_await local_files_io::readCopyBytes(*folder);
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

// _bookCount of a UTF-8 text, which keeps the records it decodes on the way in g_decoded. The
// bytes are parsed as they are: a text the parser accepts is valid UTF-8. A small text (a first
// start has none) is read at once: handing it to a worker would cost more than reading it.
static QCoro::Task<int> countDecoding(QByteArray utf8)
{
    constexpr qsizetype kReadAtOnce = 64 * 1024;
    auto work = [utf8] { return readLibrary(std::string_view(utf8.constData(), size_t(utf8.size()))); };
    LibraryRead result;
    if (utf8.size() <= kReadAtOnce)
        result = work();
    else
        result = co_await runOffThread(std::move(work));
    if (result.count >= 0)
        g_decoded = DecodedText{utf8, std::move(result.books)};
    co_return result.count;
}

std::optional<std::optional<QList<BookPtr>>> StorageService::_takeDecoded(const QByteArray& utf8)
{
    std::optional<std::optional<QList<BookPtr>>> out;
    if (g_decoded && (g_decoded->utf8.isSharedWith(utf8) || g_decoded->utf8 == utf8))
        out = std::move(g_decoded->books);
    g_decoded.reset();
    return out;
}

int StorageService::_bookCount(const QString& text)
{
    if (isBlank(text))
        return -1;
    // A NUL would end the parse early and hide whatever follows it.
    if (text.contains(QChar(0)))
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

QCoro::Task<bool> StorageService::_writeCopy(std::optional<QString> folder, QByteArray utf8)
{
    if (!folder || folder->isEmpty())
        co_return true;
    if (!QFileInfo(*folder).isDir())
        co_return false;
    try {
        co_await local_files_io::writeTextFileUtf8(*folder, utf8);
    } catch (const std::exception&) {
        co_return false;
    }
    co_return true;
}

QCoro::Task<QByteArray> StorageService::loadBooks()
{
    g_lastRescues.clear();
    g_lastRecoveredFrom.clear();

    // Results of co_await are kept in named locals: GCC 12 mishandles temporaries in the same
    // full expression as a co_await.
    const PreferencesStore::Read storedRead = co_await PreferencesStore::readBytes(kBooksKey);
    g_keyUnread = storedRead.status == PreferencesStore::Read::Unavailable;
    g_loadedText.clear();
    g_decoded.reset();
    const int storedCount = co_await countDecoding(storedRead.bytes);
    if (storedCount >= 0)
        co_return storedRead.bytes;
    // Anything here but white space is something we once wrote and can no longer read. Bytes that
    // are not UTF-8 are kept as they are: read with replacements they would be lost.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString stored = decoder(storedRead.bytes);
    if (decoder.hasError()) {
        const std::optional<QString> kept = co_await keepUnreadable(kBooksKey, storedRead.bytes);
        if (kept)
            g_lastRescues.append(*kept);
    } else {
        co_await keepIfNotBlank(stored);
    }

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
        co_return QByteArray();
    const QByteArray copyUtf8 = copy->toUtf8();
    const int copyCount = co_await countDecoding(copyUtf8);
    if (copyCount < 0) {
        co_await keepIfNotBlank(*copy);
        co_return QByteArray();
    }
    // A key that could not be read is not written over until it was (see writeLibraryText).
    if (g_keyUnread)
        g_loadedText = *copy;
    else
        co_await PreferencesStore::set(kBooksKey, *copy);
    g_lastRecoveredFrom = source;
    co_return copyUtf8;
}

static QCoro::Task<bool> refused()
{
    co_return false;
}

// The three writes of one save, of the text in UTF-8 (converted once, not per write); the caller
// holds the save turn. Returns the copy folders that were not written. The writes go on at the
// same time: each destination is replaced whole on its own, so none depends on another's order.
static QCoro::Task<QStringList> writeLibraryText(QByteArray text)
{
    // Named locals around co_await: GCC 12 mishandles temporaries beside one.
    const bool writable = co_await StorageService::_keyWritable();
    // Tasks start at once; the store works on its own thread while the copies are written.
    QCoro::Task<bool> storing = writable ? PreferencesStore::setUtf8(kBooksKey, text) : refused();
    // The copies are written even when the store refused the text: with a damaged or busy store
    // they are the only place where this work survives the session.
    QStringList notWritten;
    const std::optional<QString> libraryFolder = co_await StorageService::_libraryFolder();
    const QString saveLocation = PlumSettings::instance().saveLocation;
    // A save location that is the library folder itself is written once, not twice at a time.
    const bool sameFolder = libraryFolder && QDir::cleanPath(saveLocation) == QDir::cleanPath(*libraryFolder);
    QCoro::Task<bool> libraryCopy = StorageService::_writeCopy(libraryFolder, text);
    QCoro::Task<bool> saveLocationCopy = StorageService::_writeCopy(sameFolder ? QString() : saveLocation, text);
    const bool libraryCopied = co_await libraryCopy;
    if (!libraryFolder) {
        const QString documents = PlatformSeam::current().documentsFolder();
        notWritten.append(documents.isEmpty() ? QStringLiteral("your documents folder") : documents);
    } else if (!libraryCopied) {
        notWritten.append(*libraryFolder);
    }
    const bool saveLocationCopied = co_await saveLocationCopy && !(sameFolder && !libraryCopied);
    if (!saveLocation.isEmpty() && !saveLocationCopied)
        notWritten.append(saveLocation);
    const bool stored = co_await storing;
    if (!stored)
        throw std::runtime_error("The library could not be saved.");
    co_return notWritten;
}

QCoro::Task<QStringList> StorageService::saveBooks(QString text)
{
    co_await saveTurns().next();
    SaveTurns::Turn turn(&saveTurns());
    QStringList notWritten = co_await writeLibraryText(text.toUtf8());
    co_return notWritten;
}

QCoro::Task<QStringList> StorageService::saveBooksEncodedOffThread(std::function<QByteArray()> encodeUtf8)
{
    co_await saveTurns().next();
    SaveTurns::Turn turn(&saveTurns());
    const QByteArray text = co_await runOffThread(std::move(encodeUtf8));
    QStringList notWritten = co_await writeLibraryText(text);
    co_return notWritten;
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

QCoro::Task<bool> StorageService::_keyWritable()
{
    if (!g_keyUnread)
        co_return true;
    const PreferencesStore::Read now = co_await PreferencesStore::read(kBooksKey);
    if (now.status == PreferencesStore::Read::Unavailable)
        co_return false;
    // Read at last. A stored library other than the one this session started from is kept
    // before the first write replaces it.
    if (now.status == PreferencesStore::Read::Found && now.value != g_loadedText && !isBlank(now.value)) {
        const QByteArray bytes = now.value.toUtf8();
        const std::optional<QString> kept = co_await keepUnreadable(kBooksKey, bytes);
        if (!kept)
            co_return false;
    }
    g_keyUnread = false;
    co_return true;
}

bool StorageService::lastLoadKeyUnread()
{
    return g_keyUnread;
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
