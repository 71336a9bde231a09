#include "services/book_service.h"
#include "services/local_files_io.h"
#include "services/off_thread.h"
#include "services/preferences_store.h"
#include "services/storage_service.h"
#include "services/store_keys.h"
#include <QStringDecoder>

namespace plumleaf {
namespace {

QString g_loadNotice;
const QString& kBooksKey = store_keys::books;
const QString& kSaveLocationKey = store_keys::saveLocation;

QCoro::Task<QList<BookPtr>> decodeOffThread(QByteArray utf8)
{
    auto work = [utf8] { return decodeLibrary(std::string_view(utf8.constData(), size_t(utf8.size()))); };
    QList<BookPtr> books = co_await runOffThread(std::move(work));
    co_return books;
}

// None when the text cannot be turned into books.
QCoro::Task<std::optional<QList<BookPtr>>> tryDecode(QByteArray utf8)
{
    std::optional<QList<BookPtr>> books;
    try {
        books = co_await decodeOffThread(utf8);
    } catch (const std::exception&) {
    }
    co_return books;
}

QString composeNotice(bool unreadable, const QStringList& rescues, const QString& recoveredFrom)
{
    if (rescues.isEmpty() && !unreadable)
        return {};
    const QString kept = rescues.join(QStringLiteral(", "));
    if (rescues.isEmpty())
        return QStringLiteral("Your saved books could not be read and could not be set aside. "
                              "Plumleaf starts with an empty library; saving will replace them.");
    if (!recoveredFrom.isEmpty())
        return QStringLiteral("Your saved books could not be read, so they were restored from the copy in %1. "
                              "The unreadable version was kept in %2.")
            .arg(recoveredFrom, kept);
    return QStringLiteral("Your saved books could not be read, so Plumleaf starts with an empty library. "
                          "Nothing was thrown away: they were kept in %1.")
        .arg(kept);
}
} // namespace

QList<BookPtr>& BookService::books()
{
    static QList<BookPtr> library;
    return library;
}

QString BookService::loadNotice()
{
    return g_loadNotice;
}

// A stored library that is a JSON array but cannot be turned into books (an element that is not
// an object, a number as a title, ...) is first kept in a rescue file, so the next save cannot
// erase it. The books then come from the first library copy (library folder, then save location)
// that reads cleanly, which is stored again under the key; without one the library starts empty.
// Either way loadNotice() tells the user once what happened and where the text was kept.
QCoro::Task<void> BookService::load()
{
    g_loadNotice.clear();
    const QByteArray text = co_await StorageService::loadBooks();
    QStringList rescues = StorageService::lastLoadRescues();
    QString recoveredFrom = StorageService::lastLoadRecoveredFrom();
    bool unreadable = !rescues.isEmpty();

    QList<BookPtr> loaded;
    if (!text.isEmpty()) {
        std::optional<QList<BookPtr>> decoded;
        if (auto cached = StorageService::_takeDecoded(text))
            decoded = std::move(*cached);
        else
            decoded = co_await tryDecode(text);
        if (decoded) {
            loaded = std::move(*decoded);
        } else {
            unreadable = true;
            recoveredFrom.clear();
            const std::optional<QString> kept = co_await StorageService::keepUnreadable(kBooksKey, text);
            if (kept)
                rescues.append(*kept);

            // Named locals, not temporaries, around co_await: GCC 12 mishandles the latter.
            const std::optional<QString> libraryFolder = co_await StorageService::_libraryFolder();
            const std::optional<QString> saveLocation = co_await PreferencesStore::get(kSaveLocationKey);
            const QStringList folders{libraryFolder.value_or(QString()), saveLocation.value_or(QString())};
            for (const QString& folder : folders) {
                if (folder.isEmpty())
                    continue;
                // The copy's own bytes: one that is not even UTF-8 is kept as it is, byte for byte,
                // before the next save replaces it.
                const std::optional<QByteArray> raw = co_await local_files_io::readCopyBytes(folder);
                if (!raw || *raw == text || raw->trimmed().isEmpty())
                    continue;
                QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
                const QString copy = decoder(*raw);
                std::optional<QList<BookPtr>> decodedCopy;
                if (!decoder.hasError() && StorageService::_bookCount(copy) >= 0) {
                    const QByteArray copyUtf8 = copy.toUtf8();
                    decodedCopy = co_await tryDecode(copyUtf8);
                }
                if (!decodedCopy) {
                    const std::optional<QString> keptCopy = co_await StorageService::keepUnreadable(kBooksKey, *raw);
                    if (keptCopy)
                        rescues.append(*keptCopy);
                    continue;
                }
                loaded = std::move(*decodedCopy);
                if (!StorageService::lastLoadKeyUnread())
                    co_await PreferencesStore::set(kBooksKey, copy);
                recoveredFrom = folder;
                break;
            }
        }
    }
    books() = std::move(loaded);
    g_loadNotice = composeNotice(unreadable, rescues, recoveredFrom);
    if (StorageService::lastLoadKeyUnread()) {
        const QString from = recoveredFrom.isEmpty() ? QStringLiteral("Plumleaf starts with an empty library")
                                                     : QStringLiteral("The library was taken from the copy in %1").arg(recoveredFrom);
        g_loadNotice.prepend(QStringLiteral("Your saved books could not be read because another program is using "
                                            "Plumleaf's store. %1; nothing is written over the stored books until "
                                            "they could be read. ")
                                 .arg(from));
        g_loadNotice = g_loadNotice.trimmed();
    }
}

// A copy of the record tree that shares only the (immutable, implicitly shared) texts, so a
// worker can encode it while the screens go on changing the live records.
static QList<BookPtr> snapshot(const QList<BookPtr>& books)
{
    QList<BookPtr> copy;
    copy.reserve(books.size());
    for (const BookPtr& book : books) {
        auto b = std::make_shared<Book>(book->title, book->description, book->author);
        b->chapters.reserve(book->chapters.size());
        for (const ChapterPtr& chapter : book->chapters) {
            auto c = std::make_shared<Chapter>(chapter->title);
            c->pages.reserve(chapter->pages.size());
            for (const PagePtr& page : chapter->pages)
                c->pages.append(std::make_shared<PageModel>(*page));
            b->chapters.append(std::move(c));
        }
        copy.append(std::move(b));
    }
    return copy;
}

QCoro::Task<SaveReport> BookService::save()
{
    SaveReport report;
    try {
        // The library as it is at this call; encoding it is left to a worker.
        auto books = std::make_shared<const QList<BookPtr>>(snapshot(BookService::books()));
        std::function<QByteArray()> encode = [books] { return encodeLibraryUtf8(*books); };
        report.copiesNotWritten = co_await StorageService::saveBooksEncodedOffThread(std::move(encode));
        report.stored = true;
    } catch (...) {
        report.stored = false;
    }
    co_return report;
}

QString SaveReport::problem() const
{
    QString text;
    if (!stored)
        text = QStringLiteral("Your latest changes could not be saved in Plumleaf's own store. "
                              "They are kept while Plumleaf runs and saved again with your next change.");
    else if (!copiesNotWritten.isEmpty())
        text = QStringLiteral("The library copy could not be written in %1. "
                              "Your latest changes are kept and written again with your next change.")
                   .arg(copiesNotWritten.join(QStringLiteral(" and ")));
    if (!keptIn.isEmpty())
        text += QStringLiteral(" The library was kept in %1.").arg(keptIn);
    return text;
}
} // namespace plumleaf
