// Saves a growing library in a loop through the real services until it is killed.
// Before each save it prints "SAVING <sha1 of the library text>" so that whoever kills it knows
// which texts may be stored.
//   crash_writer <documents folder> <preferences database> <save location> [saves]
#include "../support/scripted_platform.h"
#include "main/app_identity.h"
#include "main/app_main.h"
#include "services/book_service.h"
#include "services/preferences_store.h"
#include "services/settings_service.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QCoro/QCoroTask>
#include <cstdio>
#include <random>

using namespace plumleaf;

namespace {
void grow(QList<BookPtr>& books, std::mt19937& rng)
{
    auto pick = [&rng](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rng)); };
    if (books.isEmpty() || (books.size() < 5 && pick(10) == 0))
        books.append(std::make_shared<Book>(QStringLiteral("Book %1").arg(books.size() + 1), QStringLiteral("A tale"),
                                            QStringLiteral("Zoë")));
    Book& book = *books[pick(int(books.size()))];
    if (book.chapters.isEmpty() || pick(8) == 0)
        book.chapters.append(std::make_shared<Chapter>(QStringLiteral("Chapter %1").arg(book.chapters.size() + 1)));
    Chapter& chapter = *book.chapters[pick(int(book.chapters.size()))];
    const QString words = QStringLiteral("The fox “ran” past the mill; ");
    chapter.pages.append(std::make_shared<PageModel>(QStringLiteral("Page %1").arg(chapter.pages.size() + 1),
                                                     words.repeated(3 + pick(100))));
    // Keep the text within a few hundred kilobytes: drop the oldest page once it is larger.
    if (encodeLibrary(books).size() > 300 * 1024)
        for (const BookPtr& b : books)
            for (const ChapterPtr& c : b->chapters)
                if (c->pages.size() > 1) {
                    c->pages.removeFirst();
                    return;
                }
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setApplicationIdentity();
    if (argc < 4) {
        std::fprintf(stderr, "usage: crash_writer <documents> <database> <save location> [saves]\n");
        return 2;
    }
    const long limit = argc > 4 ? std::atol(argv[4]) : -1;
    PreferencesStore::setDatabasePathForTesting(QString::fromLocal8Bit(argv[2]));
    test::ScriptedPlatform::install(QString::fromLocal8Bit(argv[1]));
    QCoro::waitFor(loadStartupState());
    PlumSettings::instance().saveLocation = QString::fromLocal8Bit(argv[3]);

    std::mt19937 rng(unsigned(QCoreApplication::applicationPid()));
    std::puts("READY");
    std::fflush(stdout);
    for (long n = 0; limit < 0 || n < limit; ++n) {
        grow(BookService::books(), rng);
        const std::string text = encodeLibrary(BookService::books());
        const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha1).toHex();
        std::printf("SAVING %s\n", hash.constData());
        std::fflush(stdout);
        if (!QCoro::waitFor(BookService::save())) {
            std::puts("FAILED");
            return 1;
        }
    }
    return 0;
}
