/*
 * Pins down the JSON text of a book library, both written and read. Most checks pass text or books
 * through decodeLibrary and encodeLibrary and compare whole strings, so a change in key order, a
 * default or an escape shows up as a difference. Reading failures are checked in two forms:
 * decodeLibrary throws, with the offending key in a JsonShapeError, while readLibrary reports a
 * count and an optional list. The last test holds the hand-written encoder to the output of toJson
 * and dumpCompact, on text chosen to strain escaping, splitting and buffer growth.
 */
#include "models/book.h"
#include <gtest/gtest.h>
#include <algorithm>

using namespace plumleaf;

namespace {
// Brings any readable library text to its written form: defaults filled in, unknown keys gone,
// keys in fixed order. Errors from decodeLibrary pass straight through to the caller.
std::string reencode(const std::string& text)
{
    return encodeLibrary(decodeLibrary(text));
}
} // namespace

TEST(Records, WritesExactCompactFormInKeyOrder)
{
    auto page = std::make_shared<PageModel>(QStringLiteral("P"), QStringLiteral("line one\n\"quoted\" \\ / \t\x01 é 🦊"),
                                            QStringLiteral("n"));
    page->media.append(MediaItem{QStringLiteral("1714500000000000"), QStringLiteral("gif"), QStringLiteral("prefs:1714500000000000"),
                                 QStringLiteral("fox.gif")});
    auto chapter = std::make_shared<Chapter>(QStringLiteral("C"), QList<PagePtr>{page});
    auto book = std::make_shared<Book>(QStringLiteral("T"), QStringLiteral("D"), QStringLiteral("A"), QList<ChapterPtr>{chapter});

    // In a raw string \n is a backslash and an n, so this is the escaped JSON itself and not the
    // text it stands for. The adjacent pieces join with nothing between them.
    const std::string expected =
        R"([{"title":"T","description":"D","author":"A","chapters":[{"title":"C","pages":[{"title":"P",)"
        R"("content":"line one\n\"quoted\" \\ / \t\u0001 é 🦊","notes":"n","media":[{"id":"1714500000000000",)"
        R"("kind":"gif","path":"prefs:1714500000000000","name":"fox.gif"}]}]}]}])";
    EXPECT_EQ(encodeLibrary({book}), expected);
    // Written text must survive a round trip byte for byte, so saving an unchanged library does
    // not alter it.
    EXPECT_EQ(reencode(expected), expected);
    EXPECT_EQ(encodeLibrary({}), "[]");
}

TEST(Records, ReadsDefaultsAndDropsUnknownKeys)
{
    struct Case {
        const char* name;
        std::string input;
        std::string written;
    };
    // Null counts the same as a missing key: a text becomes empty and a list becomes []. The
    // exception to the empty default is a media item's kind, which falls back to "image" for both
    // {} and "kind":null.
    const Case cases[] = {
        {"empty book", R"([{}])", R"([{"title":"","description":"","author":"","chapters":[]}])"},
        {"null lists and texts", R"([{"title":null,"chapters":[{"pages":null},{"title":"c","pages":[{"media":null,"content":null}]}]}])",
         R"([{"title":"","description":"","author":"","chapters":[{"title":"","pages":[]},{"title":"c","pages":[)"
         R"({"title":"","content":"","notes":"","media":[]}]}]}])"},
        {"media defaults", R"([{"chapters":[{"pages":[{"media":[{},{"kind":null,"id":"7"}]}]}]}])",
         R"([{"title":"","description":"","author":"","chapters":[{"title":"","pages":[{"title":"","content":"",)"
         R"("notes":"","media":[{"id":"","kind":"image","path":"","name":""},{"id":"7","kind":"image","path":"","name":""}]}]}]}])"},
        {"unknown keys on every level, any key order",
         R"([{"x":1,"author":"a","chapters":[{"y":[],"pages":[{"media":[{"name":"n","z":{},"id":"1"}],"title":"p","w":null}],"title":"c"}],"title":"t"}])",
         R"([{"title":"t","description":"","author":"a","chapters":[{"title":"c","pages":[{"title":"p","content":"",)"
         R"("notes":"","media":[{"id":"1","kind":"image","path":"","name":"n"}]}]}]}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reencode(c.input), c.written);
    }
}

TEST(Records, WrongKindsAreErrorsNamingTheKey)
{
    struct Case {
        std::string input;
        std::string key;
    };
    // An element of the wrong kind is reported under the list that holds it, so {"pages":[3]}
    // names pages. Outside any key, "books" stands for an element of the outer array and "library"
    // for an outer value that is no array. A null list is accepted, but a null inside media is an
    // error.
    const Case cases[] = {
        {R"([{"title":5}])", "title"},
        {R"([{"description":true}])", "description"},
        {R"([{"chapters":{}}])", "chapters"},
        {R"([{"chapters":["c"]}])", "chapters"},
        {R"([{"chapters":[{"pages":"p"}]}])", "pages"},
        {R"([{"chapters":[{"pages":[3]}]}])", "pages"},
        {R"([{"chapters":[{"pages":[{"media":[null]}]}]}])", "media"},
        {R"([{"chapters":[{"pages":[{"media":[{"kind":["image"]}]}]}]}])", "kind"},
        {R"([{"chapters":[{"pages":[{"notes":{}}]}]}])", "notes"},
        {R"(["book"])", "books"},
        {R"({"title":"t"})", "library"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            decodeLibrary(c.input);
            // Reached only when decodeLibrary returns normally; without it, input accepted by
            // mistake would pass the test unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const JsonShapeError& e) {
            EXPECT_EQ(e.key(), c.key);
            EXPECT_NE(std::string(e.what()).find(c.key), std::string::npos);
        }
    }
    // Broken syntax keeps the JSON library's own exception type, so callers can tell it from
    // well-formed text of the wrong shape.
    EXPECT_THROW(decodeLibrary("[{]"), nlohmann::json::parse_error);
}

// Read in one pass, a text still means what its whole document means: the last of duplicate
// keys counts, and an object's own fields are judged before the records it holds.
TEST(Records, DuplicateKeysAndErrorsFollowTheWholeDocument)
{
    struct Case {
        std::string input;
        std::string written;   // the books read, written again; empty when reading fails
        std::string errorKey;  // the key a JsonShapeError names, or "parse" for a syntax error
    };
    // Balanced, valid JSON under a key that is otherwise dropped, yet 600 nested arrays must be
    // refused, with the key "text". Skipping unknown values therefore still has to watch their
    // depth.
    const std::string deep = R"([{"x":)" + std::string(600, '[') + std::string(600, ']') + "}]";
    // The order of judgement differs by level. In a chapters list every element's kind is checked
    // before any chapter's fields, so [{"title":1},"c"] names chapters. The outer array goes book
    // by book, so [{"title":1},"b"] names title and the reverse order names books. A syntax error
    // outranks a shape error found earlier in the text.
    const Case cases[] = {
        {R"([{"title":5,"title":"t"}])", R"([{"title":"t","description":"","author":"","chapters":[]}])", ""},
        {R"([{"chapters":5,"chapters":[{"title":"c"}]}])",
         R"([{"title":"","description":"","author":"","chapters":[{"title":"c","pages":[]}]}])", ""},
        {R"([{"chapters":[{"title":"gone"}],"chapters":null}])", R"([{"title":"","description":"","author":"","chapters":[]}])", ""},
        {R"([{"chapters":[{"pages":[{"media":[{"kind":"gif","kind":null}]}]}]}])",
         R"([{"title":"","description":"","author":"","chapters":[{"title":"","pages":[{"title":"","content":"",)"
         R"("notes":"","media":[{"id":"","kind":"image","path":"","name":""}]}]}]}])",
         ""},
        {R"([{"title":"t","title":5}])", "", "title"},
        {R"([{"chapters":[{"pages":[3]}],"title":5}])", "", "title"},
        {R"([{"chapters":[{"title":1},"c"]}])", "", "chapters"},
        {R"([{"title":1},"b"])", "", "title"},
        {R"(["b",{"title":1}])", "", "books"},
        {R"([{"title":5},{])", "", "parse"},
        {deep, "", "text"},
    };
    for (const Case& c : cases) {
        // The deeply nested input runs to over 1200 characters, so the trace shows just its start.
        SCOPED_TRACE(c.input.substr(0, 80));
        // An empty string can mark failure because even a library without books is written as
        // "[]".
        if (!c.written.empty()) {
            EXPECT_EQ(reencode(c.input), c.written);
        } else if (c.errorKey == "parse") {
            EXPECT_THROW(decodeLibrary(c.input), nlohmann::json::parse_error);
        } else {
            try {
                decodeLibrary(c.input);
                ADD_FAILURE() << "no error";
            } catch (const JsonShapeError& e) {
                EXPECT_EQ(e.key(), c.errorKey);
            }
        }
    }
}

TEST(Records, ReadingWithoutThrowingCountsTheArrayAndKeepsOnlyWholeLibraries)
{
    struct Case {
        std::string input;
        int count;
        bool books;
    };
    // The count covers the outer array's elements whether or not they are usable: [1,{},"x"] gives
    // 3 but no books. One bad record at any depth withholds the whole list. A count of -1 means
    // the text is not one complete JSON array, which includes anything but whitespace after it.
    // The explicit length 3 keeps the trailing NUL; built from the pointer alone, the string would
    // end before it and be a valid "[]".
    const Case cases[] = {
        {"[]", 0, true},
        {R"( [{},{"title":"b"}] )", 2, true},
        {R"([1,{},"x"])", 3, false},
        {R"([{"chapters":[7]},{}])", 2, false},
        {"{}", -1, false},
        {"[", -1, false},
        {"[] []", -1, false},
        {std::string("[]\0", 3), -1, false},
        {"", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const LibraryRead read = readLibrary(c.input);
        EXPECT_EQ(read.count, c.count);
        EXPECT_EQ(read.books.has_value(), c.books);
        if (read.books) {
            EXPECT_EQ(read.books->size(), c.count);
        }
    }
}

TEST(Records, KeepsOrderAndTextAtEveryLevel)
{
    QList<BookPtr> books;
    for (int b = 0; b < 2; ++b) {
        // Titles carry their own indices, so a record that lands in the wrong place is recognised
        // by its name.
        auto book = std::make_shared<Book>(QStringLiteral("book %1").arg(b), QString(), QString());
        for (int c = 0; c < 3; ++c) {
            auto chapter = std::make_shared<Chapter>(QStringLiteral("chapter %1.%2").arg(b).arg(c));
            for (int p = 0; p < 4; ++p)
                chapter->pages.append(std::make_shared<PageModel>(QStringLiteral("page %1.%2.%3").arg(b).arg(c).arg(p),
                                                                  QStringLiteral("Zoë said \"hi\"\r\nand left…")));
            book->chapters.append(chapter);
        }
        books.append(book);
    }
    const std::string text = encodeLibrary(books);
    const QList<BookPtr> read = decodeLibrary(text);
    // Stops the test here on a wrong size, since the indexing below would otherwise run past the
    // list.
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[1]->chapters[1]->pages[2]->title, QStringLiteral("page 1.1.2"));
    EXPECT_EQ(read[0]->chapters[2]->pages[3]->content, QStringLiteral("Zoë said \"hi\"\r\nand left…"));
    EXPECT_EQ(encodeLibrary(read), text);
}

TEST(Records, LibraryTextMatchesTheJsonWriter)
{
    // encodeLibrary writes the text itself; it must give the bytes of the JSON writer exactly.
    QString awkward;
    // Appending one QChar at a time lets NUL into the string, along with every other ASCII
    // character.
    for (char16_t c = 0; c < 0x80; ++c)
        awkward += QChar(c);
    // Adds characters of two, three and four UTF-8 bytes, then a high surrogate without its
    // partner in mid-text and a low one at the end. Unpaired surrogates have no valid UTF-8 form,
    // so both writers must treat them alike.
    awkward += QStringLiteral("é€𝄞🦊\u00a0\u2028") + QChar(0xD800) + QStringLiteral("tail") + QChar(0xDC00);
    // Default-made items, pages, chapters and books follow the filled ones, so separators and
    // empty lists are compared too.
    auto page = std::make_shared<PageModel>(awkward, awkward, awkward,
                                            QList<MediaItem>{MediaItem{awkward, awkward, awkward, awkward}, MediaItem{}});
    auto chapter = std::make_shared<Chapter>(awkward, QList<PagePtr>{page, std::make_shared<PageModel>()});
    const QList<BookPtr> books{std::make_shared<Book>(awkward, awkward, awkward, QList<ChapterPtr>{chapter, std::make_shared<Chapter>()}),
                               std::make_shared<Book>()};

    Json array = Json::array();
    for (const BookPtr& b : books)
        array.push_back(b->toJson());
    EXPECT_EQ(encodeLibrary(books), dumpCompact(array));
    EXPECT_EQ(reencode(encodeLibrary(books)), encodeLibrary(books));
    EXPECT_EQ(encodeLibraryUtf8(books).toStdString(), encodeLibrary(books));

    // Each escaped character at every place in a run of plain text, beside bytes of UTF-8 that
    // look like it in their low bits (the text is searched eight bytes at a time).
    QList<PagePtr> placed;
    // Offsets 0 to 17 put the special character at each place of two eight-byte blocks and into a
    // third. The tail supplies the lookalikes: ¢ ends in byte 0xA2, which without its top bit is
    // 0x22, the quote. Its unit is seven bytes long, so each repeat shifts by one against the
    // blocks.
    for (const QString& special : {QStringLiteral("\""), QStringLiteral("\\"), QStringLiteral("\n"), QString(QChar(1)), QString(QChar(0x1F))})
        for (int at = 0; at < 18; ++at)
            placed.append(std::make_shared<PageModel>(QString(), QStringLiteral("a").repeated(at) + special + QStringLiteral("¢ÜÀ ").repeated(5)));
    const QList<BookPtr> runs{std::make_shared<Book>(QString(), QString(), QString(),
                                                     QList<ChapterPtr>{std::make_shared<Chapter>(QString(), placed)})};
    EXPECT_EQ(encodeLibrary(runs), dumpCompact(Json::array({runs[0]->toJson()})));

    // A library of some megabytes is written in two halves at once and joined.
    QList<BookPtr> large;
    for (int b = 0; b < 5; ++b) {
        QList<PagePtr> pages;
        // Makes 40, 80, 120, 160 and 200 pages, 600 in all, so the books differ widely in size.
        // Each page's content is about 8400 bytes once its newlines are escaped, roughly five
        // million bytes together.
        for (int p = 0; p < 40 * (b + 1); ++p)
            pages.append(std::make_shared<PageModel>(QStringLiteral("Page %1").arg(p), QStringLiteral("“Quoted” text\n%1 ").arg(b).repeated(400)));
        large.append(std::make_shared<Book>(QStringLiteral("Book %1").arg(b), QString(), QString(),
                                            QList<ChapterPtr>{std::make_shared<Chapter>(QString(), pages)}));
    }
    Json largeArray = Json::array();
    for (const BookPtr& b : large)
        largeArray.push_back(b->toJson());
    const std::string largeText = encodeLibrary(large), largeExpected = dumpCompact(largeArray);
    // Guards the sample itself: if it shrank below 4194304 bytes, the comparisons below might no
    // longer reach the joined halves.
    ASSERT_GT(largeText.size(), size_t(4) << 20);
    // Compared without printing megabytes when they differ.
    auto firstDifference = [](const std::string& a, const std::string& b) {
        // The four-iterator form stops at the end of the shorter text, so when one is a prefix of
        // the other the result is the shorter length.
        return std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
    };
    EXPECT_TRUE(largeText == largeExpected) << "differs from byte " << firstDifference(largeText, largeExpected);
    EXPECT_TRUE(encodeLibraryUtf8(large).toStdString() == largeText);

    // Text of three bytes a character outgrows the room made for the library beforehand.
    const QList<BookPtr> wide{std::make_shared<Book>(QStringLiteral("€").repeated(5000), QString(), QString(),
                                                     QList<ChapterPtr>{chapter})};
    // The title alone is 5000 characters but 15000 bytes. The chapter of awkward text comes after
    // it, so what is written once the room has run out is compared as well.
    const std::string wideText = dumpCompact(Json::array({wide[0]->toJson()}));
    EXPECT_EQ(encodeLibrary(wide), wideText);
    EXPECT_EQ(encodeLibraryUtf8(wide).toStdString(), wideText);
}
