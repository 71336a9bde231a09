// Library and settings texts as the store hands them over: counting, strict parsing and decoding
// must never crash, and a text that decodes must encode and decode again to the same records.
#include "models/book.h"
#include "services/storage_service.h"
#include <cstdio>
#include <cstdlib>

using namespace plumleaf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const QString qtext = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const int count = StorageService::_bookCount(qtext);

    QList<BookPtr> books;
    try {
        books = decodeLibrary(toUtf8(qtext));
    } catch (const std::exception&) {
        return 0;
    }
    // Whatever decodes was counted as a library of as many books.
    if (count != books.size()) {
        std::fprintf(stderr, "decoded %lld books from a text counted as %d\n", (long long)books.size(), count);
        std::abort();
    }
    const std::string once = encodeLibrary(books);
    const std::string twice = encodeLibrary(decodeLibrary(once));
    if (once != twice) {
        std::fprintf(stderr, "encoding is not stable:\n%s\n%s\n", once.c_str(), twice.c_str());
        std::abort();
    }
    return 0;
}
