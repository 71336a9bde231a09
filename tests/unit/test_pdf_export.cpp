// PdfExportService end to end: a book in, a PDF out, checked with qpdf and poppler; the save
// dialog played by the scripted platform.
#include "pdf/pdf_check.h"
#include "pdf/pdf_deflate.h"
#include "pdf_tools.h"
#include "picture_bombs.h"
#include "scripted_platform.h"
#include "services/pdf_export_service.h"
#include "services/pdf_picture_cache.h"
#include "services/settings_service.h"
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QSet>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPainter>
#include <QTemporaryFile>
#include <sys/stat.h>

using namespace plumleaf;
using plumleaf::test::PdfScratch;

namespace {

// Builds small books in memory, exports them through PdfExportService and reads the result back
// with PDF tools to check text, links, pictures and page counts. Tests that look at the finished
// document go through buildToFile, which runs _build, checks the structure and saves the bytes in
// a PdfScratch folder where the tools can open them. Tests of the save dialog call exportBook with
// answers queued on a ScriptedPlatform. The platform, the settings and the standard picture cache
// are shared by the whole process, so tests that depend on them first bring them into a known
// state.
PagePtr page(const QString& title, const QString& content = {}, QList<MediaItem> media = {})
{
    return std::make_shared<PageModel>(title, content, QString(), std::move(media));
}

ChapterPtr chapter(const QString& title, QList<PagePtr> pages = {})
{
    return std::make_shared<Chapter>(title, std::move(pages));
}

// The author comes before the description here, while the Book constructor takes the description
// first. Both are strings, so the compiler would not notice a mix-up.
BookPtr book(const QString& title, const QString& author, const QString& description, QList<ChapterPtr> chapters = {})
{
    return std::make_shared<Book>(title, description, author, std::move(chapters));
}

// The shared pointer must stay alive until the bytes are read, because a QTemporaryFile deletes
// its file when destroyed. A second QFile opened by name reads from the start, wherever the
// writer's position is.
QByteArray build(const BookPtr& b)
{
    const std::shared_ptr<QTemporaryFile> file = QCoro::waitFor(PdfExportService::_build(b));
    QFile in(file->fileName());
    EXPECT_TRUE(in.open(QIODevice::ReadOnly));
    return in.readAll();
}

// The message _build fails with, or empty (QCoro::waitFor itself does not pass exceptions on).
QString buildFailure(const BookPtr& b)
{
    return QCoro::waitFor([](BookPtr b) -> QCoro::Task<QString> {
        QString failure;
        try {
            co_await PdfExportService::_build(b);
        } catch (const std::exception& e) {
            // The text is copied out here because the exception object ends with the handler.
            failure = QString::fromUtf8(e.what());
        }
        co_return failure;
    }(b));
}

// The file at path holds exactly these bytes. The tools need the path; searches for raw PDF keys
// use the bytes.
struct Built {
    QString path;
    QByteArray bytes;
};

// Structural problems are reported as test failures but do not stop the caller, which still gets
// the document. Builds with the same name in one scratch folder overwrite each other, so a caller
// that needs several documents at once must name them.
Built buildToFile(const BookPtr& b, const PdfScratch& scratch, const QString& name = QStringLiteral("book.pdf"))
{
    const QByteArray bytes = build(b);
    EXPECT_EQ(pdf::checkStructure(bytes), QString());
    const QString path = scratch.save(name, bytes);
    EXPECT_EQ(test::qpdfProblems(path), QString());
    return {path, bytes};
}

// Indexes of the texts in `haystack`, which must appear in this order.
void expectInOrder(const QString& haystack, const QStringList& texts)
{
    // The search resumes behind each hit, so a text listed twice has to occur twice. A missing
    // text leaves the position where it was, and the remaining ones are still checked from there.
    qsizetype from = 0;
    for (const QString& t : texts) {
        const qsizetype at = haystack.indexOf(t, from);
        EXPECT_GE(at, 0) << "missing or out of order: " << t.toStdString() << "\nin:\n" << haystack.toStdString();
        if (at >= 0)
            from = at + t.size();
    }
}

// The picture is twice as wide as high, which the size check in the media test relies on: 440
// points wide must then be 220 high.
QString writeJpeg(const PdfScratch& scratch, const QString& name)
{
    QImage image(300, 150, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    const QString path = scratch.path(name);
    image.save(path, "JPEG", 90);
    return path;
}
} // namespace

// The book fills three PDF pages: the title, the contents, and one body page on which both
// chapters follow each other. The texts mix ASCII, characters that WinAnsi has beyond it, the
// backslash and parentheses that PDF strings must escape, and one character that the fonts cannot
// show.
TEST(PdfExport, SectionsInOrderWithTypographicText)
{
    PdfScratch scratch;
    const auto b = book(QStringLiteral("The “Plum” Tree"), QStringLiteral("Ana Šorn"), QStringLiteral("A tale — of trees…"),
        {chapter(QStringLiteral("Spring"), {page(QStringLiteral("Buds"), QStringLiteral("She said “hello” and ‘bye’ for 5 €.\n\nœ • ™")),
                                              page(QStringLiteral("Rain"), QStringLiteral("Drip (drop) \\ drip"))}),
            chapter(QStringLiteral("Summer"), {page(QStringLiteral("Sun 中"), QStringLiteral("   \n  "))})});
    const Built built = buildToFile(b, scratch);

    EXPECT_EQ(test::pageCount(built.path), 3);
    const QString title = test::pdfText(built.path, 1, 1);
    expectInOrder(title, {QStringLiteral("The “Plum” Tree"), QStringLiteral("Ana Šorn"), QStringLiteral("A tale — of trees…")});
    expectInOrder(test::pdfText(built.path, 2, 2),
        {QStringLiteral("Table of Contents"), QStringLiteral("Spring"), QStringLiteral("Buds"), QStringLiteral("Rain"),
            QStringLiteral("Summer"), QStringLiteral("Sun")});
    const QString body = test::pdfText(built.path, 3, 3);
    expectInOrder(body, {QStringLiteral("Spring"), QStringLiteral("Buds"), QStringLiteral("She said “hello” and ‘bye’ for 5 €."),
                            QStringLiteral("œ"), QStringLiteral("•"), QStringLiteral("™"), QStringLiteral("Rain"), QStringLiteral("Drip (drop) \\ drip"),
                            QStringLiteral("Summer"), QStringLiteral("Sun")});
    // The character is outside WinAnsi and is left out, while the rest of its title, "Sun", still
    // appears.
    EXPECT_FALSE(body.contains(QStringLiteral("中")));
    // The last page's content is only white space, but the page exists, so the notice for an empty
    // book must not appear.
    EXPECT_FALSE(body.contains(QStringLiteral("no pages yet")));

    // Standard fonts, referenced by name, not embedded.
    const QString fonts = test::runTool(QStringLiteral("pdffonts"), {built.path}).out;
    // The space at the end of each name keeps "Helvetica " from matching the line for
    // Helvetica-Bold.
    for (const QString& font : {QStringLiteral("Helvetica "), QStringLiteral("Helvetica-Bold ")}) {
        // The three "no" columns of pdffonts say whether the font is embedded, whether it is a
        // subset and whether it has a Unicode map.
        const auto m = QRegularExpression(QStringLiteral("^%1\\s+Type 1\\s+WinAnsi\\s+no\\s+no\\s+no").arg(QRegularExpression::escape(font)),
            QRegularExpression::MultilineOption).match(fonts);
        EXPECT_TRUE(m.hasMatch()) << fonts.toStdString();
    }
    EXPECT_FALSE(built.bytes.contains("/Info"));
}

TEST(PdfExport, DestinationsAndContentsLinksMatch)
{
    // Two chapters of two and three pages: the last page is c1p4.
    PdfScratch scratch;
    // Page numbers in the destination names run on through the whole book and do not restart with
    // the chapter, so the second chapter begins with c1p2.
    const auto b = book(QStringLiteral("Links"), QStringLiteral("A"), {},
        {chapter(QStringLiteral("One"), {page(QStringLiteral("p0")), page(QStringLiteral("p1"))}),
            chapter(QStringLiteral("Two"), {page(QStringLiteral("p2")), page(QStringLiteral("p3")), page(QStringLiteral("p4"))})});
    const Built built = buildToFile(b, scratch);

    const auto dests = test::destinations(built.path);
    const QStringList expected {QStringLiteral("c0p0"), QStringLiteral("c0p1"), QStringLiteral("c1p2"), QStringLiteral("c1p3"), QStringLiteral("c1p4")};
    EXPECT_EQ(dests.keys(), expected);
    for (const auto& d : dests) {
        EXPECT_EQ(d.page, 3);
        // The two nulls leave the reader's horizontal position and zoom as they are; only the
        // height on the page is set.
        EXPECT_TRUE(d.view.contains(QRegularExpression(QStringLiteral("^\\[ XYZ\\s+null\\s+[0-9.]+\\s+null\\s*\\]$")))) << d.view.toStdString();
    }
    const auto found = test::links(built.path);
    ASSERT_EQ(found.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(found[i].page, 2);
        EXPECT_EQ(found[i].target, expected[i]);
        EXPECT_EQ(found[i].border, QStringLiteral("0 0 0"));
        if (i > 0) {
            // PDF heights are measured from the bottom of the page, so an entry further down has
            // the smaller value.
            EXPECT_LT(found[i].top, found[i - 1].top) << "entries run down the page in book order";
        }
    }
    // The destination is the top of the 8-point gap just above the page title: 48 pt margin,
    // then the chapter header, for the first page.
    const double top = 841.8897637795275 - 48 - (22 * 1.2 + 72 / 25.4 + 1 + 5 * 72 / 25.4);
    // Split at white space, the view reads "[", "XYZ", "null", height, so the height is the part
    // with index 3.
    EXPECT_NEAR(dests.value(QStringLiteral("c0p0")).view.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)[3].toDouble(),
        top, 1.0);
}

TEST(PdfExport, TitlesStayWithTheirTextAndDestinationsLandOnThem)
{
    // Texts of uneven length push page and chapter titles to every position at a page's foot.
    PdfScratch scratch;
    QList<ChapterPtr> chapters;
    QMap<QString, QString> titleOf;  // destination → page title
    int serial = 0;
    for (int c = 0; c < 3; ++c) {
        QList<PagePtr> pages;
        // The serial number runs on across chapters, as the destination names do: the first page
        // of the second chapter is c1p14.
        for (int p = 0; p < 14; ++p, ++serial) {
            const QString title = QStringLiteral("Heading %1").arg(serial);
            titleOf.insert(QStringLiteral("c%1p%2").arg(c).arg(serial), title);
            QStringList lines;
            // This gives 3 to 21 lines: 3 for serial 0, 10 for 1, 17 for 2, then 5 for 3. As 7 and
            // 19 have no common factor, every length occurs within 19 pages.
            for (int l = 0; l < 3 + (serial * 7) % 19; ++l)
                lines << QStringLiteral("line %1 of %2").arg(l).arg(serial);
            pages.append(page(title, lines.join('\n')));
        }
        chapters.append(chapter(QStringLiteral("Chapter %1").arg(c), pages));
    }
    const Built built = buildToFile(book(QStringLiteral("Feet"), {}, {}, chapters), scratch);
    const int count = test::pageCount(built.path);
    // Enough pages are needed for the check of page feet below to meet many different breaks.
    ASSERT_GT(count, 6);
    QStringList pageTexts {QString()};  // 1-based
    for (int p = 1; p <= count; ++p)
        pageTexts << test::pdfText(built.path, p, p);
    static const QRegularExpression title(QStringLiteral("^(Heading|Chapter) \\d+$"));
    // The contents list shows the same headings and may end a page with one, so the check of page
    // feet starts at the first body page, found by the first line of the first page's text.
    int body = 1;
    while (body <= count && !pageTexts[body].contains(QStringLiteral("line 0 of 0")))
        ++body;
    // The last page is left out because no page break follows it.
    for (int p = body; p < count; ++p) {
        // pdftotext ends each page with a form feed, which is removed so that the last line is the
        // last visible text.
        const QStringList lines = pageTexts[p].remove(QLatin1Char('\f')).trimmed().split(QLatin1Char('\n'));
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_FALSE(title.match(lines.last().trimmed()).hasMatch()) << "page " << p << " ends with " << lines.last().toStdString();
    }
    const auto dests = test::destinations(built.path);
    // Equal sizes are required first; the loop then compares every destination with its own title.
    ASSERT_EQ(dests.size(), titleOf.size());
    for (auto it = dests.begin(); it != dests.end(); ++it) {
        const QStringList lines = pageTexts.value(it->page).split(QLatin1Char('\n'));
        // Whole lines are compared, because "Heading 1" is also contained in "Heading 10".
        EXPECT_TRUE(lines.contains(titleOf.value(it.key()))) << it.key().toStdString() << " on page " << it->page;
    }
}

TEST(PdfExport, PageCountsOfSparseAndLongBooks)
{
    PdfScratch scratch;
    struct Case {
        const char* name;
        BookPtr book;
        int pages;
        bool noPagesText;
    } cases[] = {
        {"no chapters", book(QStringLiteral("Empty"), {}, {}), 3, true},
        {"chapters without pages", book(QStringLiteral("Bare"), {}, {}, {chapter(QStringLiteral("One")), chapter(QStringLiteral("Two"))}), 3, false},
        // 400 lines of 12 pt (51 to a page) do not fit on one page: the text continues instead of
        // failing; 46 lines fit below the header and title, the other 354 need 7 more pages.
        {"page text taller than a page",
            book(QStringLiteral("Long"), {}, {}, {chapter(QStringLiteral("One"), {page(QStringLiteral("Long page"), QStringLiteral("words\n").repeated(400))})}),
            2 + 8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Built built = buildToFile(c.book, scratch);
        // Each count includes the title page and the contents page. For the long text, the
        // remaining 354 lines at 51 to a page make 6.9, so 7 pages follow the first body page.
        EXPECT_EQ(test::pageCount(built.path), c.pages);
        const QString text = test::pdfText(built.path);
        // The notice belongs to a book without chapters; chapters that merely have no pages do not
        // bring it up.
        EXPECT_EQ(text.contains(QStringLiteral("This book has no pages yet.")), c.noPagesText);
        if (c.book->chapters.isEmpty()) {
            EXPECT_EQ(test::pdfText(built.path, 2, 2).trimmed(), QStringLiteral("Table of Contents"));
        }
    }
    // Every line of the long page arrives, once.
    const QString longText = test::pdfText(scratch.path(QStringLiteral("book.pdf")), 3);
    EXPECT_EQ(longText.count(QStringLiteral("words")), 400);
}

TEST(PdfExport, TitlePageFallbacks)
{
    PdfScratch scratch;
    // An empty title or author is replaced by a fallback text, but a title of spaces counts as
    // given: the second case expects no "Untitled". A description of white space is accepted as
    // well.
    struct Case {
        QString title, author, description;
        QStringList shown;
        QStringList hidden;
    } cases[] = {
        {{}, {}, {}, {QStringLiteral("Untitled"), QStringLiteral("Unknown author")}, {}},
        {QStringLiteral("   "), QStringLiteral("Me"), QStringLiteral(" \n\t "), {QStringLiteral("Me")}, {QStringLiteral("Untitled")}},
        {QStringLiteral("Plums"), QStringLiteral("Me"), QStringLiteral("About plums"), {QStringLiteral("Plums"), QStringLiteral("Me"), QStringLiteral("About plums")},
            {QStringLiteral("Unknown author")}},
    };
    for (const Case& c : cases) {
        const Built built = buildToFile(book(c.title, c.author, c.description), scratch);
        const QString text = test::pdfText(built.path, 1, 1);
        for (const QString& s : c.shown)
            EXPECT_TRUE(text.contains(s)) << s.toStdString();
        for (const QString& s : c.hidden)
            EXPECT_FALSE(text.contains(s)) << s.toStdString();
    }
    // The column is centred across and down: the title sits near the middle of a rendered page.
    const Built built = buildToFile(book(QStringLiteral("MMMM"), QStringLiteral("x"), {}), scratch);
    // At 36 dots an inch one pixel is two points, so an A4 page is about 298 by 421 pixels. The
    // tolerances below are therefore 6 points across and 12 points down.
    const QImage page = test::renderPage(built.path, 1, 36, scratch);
    // The limits start at the opposite edges, so the first dark pixel sets all four. The box then
    // grows around the title and the author together, which measures the column and not just its
    // first line.
    int left = page.width(), right = 0, top = page.height(), bottom = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 128) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    EXPECT_NEAR((left + right) / 2.0, page.width() / 2.0, 3);
    EXPECT_NEAR((top + bottom) / 2.0, page.height() / 2.0, 6);
}

TEST(PdfExport, MediaPicturesAndLabels)
{
    PdfScratch scratch;
    const QString jpeg = writeJpeg(scratch, QStringLiteral("red.jpg"));
    QFile text(scratch.path(QStringLiteral("not-a-picture.png")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    text.close();
    auto item = [](const QString& kind, const QString& path, const QString& name) { return MediaItem {QString(), kind, path, name}; };
    // Every item but the first ends as a label, each for its own reason: a file that is gone, a
    // file that holds no picture, a store reference, a gif even though its path is a good JPEG,
    // sound and video, and a sticker without a path, which is labelled as an image.
    const auto b = book(QStringLiteral("Media"), {}, {},
        {chapter(QStringLiteral("C"),
            {page(QStringLiteral("P"), QStringLiteral("Text"),
                {item(QStringLiteral("image"), jpeg, QStringLiteral("red.jpg")),
                    item(QStringLiteral("image"), scratch.path(QStringLiteral("gone.jpg")), QStringLiteral("gone.jpg")),
                    item(QStringLiteral("image"), scratch.path(QStringLiteral("not-a-picture.png")), QStringLiteral("bad.png")),
                    item(QStringLiteral("image"), QStringLiteral("prefs:abc"), QStringLiteral("stored.png")),
                    item(QStringLiteral("gif"), jpeg, QStringLiteral("anim.gif")), item(QStringLiteral("audio"), {}, QStringLiteral("song.mp3")),
                    item(QStringLiteral("video"), {}, QStringLiteral("clip.mp4")), item(QStringLiteral("sticker"), {}, QStringLiteral("odd"))})})});
    const Built built = buildToFile(b, scratch);
    expectInOrder(test::pdfText(built.path, 3, 3),
        {QStringLiteral("Text"), QStringLiteral("Image: gone.jpg"), QStringLiteral("Image: bad.png"), QStringLiteral("Image: stored.png"),
            QStringLiteral("GIF: anim.gif"), QStringLiteral("Audio: song.mp3"), QStringLiteral("Video: clip.mp4"), QStringLiteral("Image: odd")});

    // Only the JPEG is drawn: its bytes unchanged, 440 × 220 at the left margin below the text.
    test::runTool(QStringLiteral("pdfimages"), {QStringLiteral("-all"), built.path, scratch.path(QStringLiteral("x"))});
    QFile extracted(scratch.path(QStringLiteral("x-000.jpg")));
    ASSERT_TRUE(extracted.open(QIODevice::ReadOnly));
    QFile original(jpeg);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(extracted.readAll(), original.readAll());
    EXPECT_FALSE(QFile::exists(scratch.path(QStringLiteral("x-001.jpg"))));
    // At 72 dots an inch one pixel is one point, so layout measures can be compared with pixel
    // positions directly.
    const QImage rendered = test::renderPage(built.path, 3, 72, scratch);
    // The limits leave room for JPEG rounding around the fill colour (200, 40, 40); white paper
    // fails on its green value.
    auto red = [&](int x, int y) { const QRgb c = rendered.pixel(x, y); return qRed(c) > 150 && qGreen(c) < 100; };
    // The column at x = 100 lies within the picture, which reaches from 48 to 488, and yields its
    // top and bottom. A row 50 pixels below that top then yields the right edge. All three stay at
    // -1 if no red is found, which fails the size checks.
    int top = -1, bottom = -1, rightEdge = -1;
    for (int y = 0; y < rendered.height(); ++y)
        if (red(100, y)) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    for (int x = 0; x < rendered.width(); ++x)
        if (top >= 0 && red(x, top + 50))
            rightEdge = x;
    // The last red row belongs to the picture, so one is added to turn the difference into a
    // height. The right edge is treated the same way.
    EXPECT_NEAR(bottom - top + 1, 220, 2);
    EXPECT_NEAR(rightEdge + 1, 48 + 440, 2);
    EXPECT_TRUE(red(49, top + 50));
}

// A library written on Windows keeps "C:\...\plumleaf_media/{id}-{name}" references; the picture
// is found by its stored name in this machine's media folder, as the page editor finds it.
TEST(PdfExport, PictureReferenceFromAnotherMachineFindsOurCopy)
{
    PdfScratch scratch;
    const QString docs = scratch.path(QStringLiteral("docs"));
    ASSERT_TRUE(QDir().mkpath(docs + QStringLiteral("/plumleaf_media")));
    // The search by stored name needs a media folder, and that is found through the platform's
    // documents folder.
    test::ScriptedPlatform::install(docs);
    const QString stored = QStringLiteral("1700000000000000-red.jpg");
    const QString jpeg = writeJpeg(scratch, QStringLiteral("docs/plumleaf_media/") + stored);
    const QString windowsReference = QStringLiteral("C:\\Users\\ann\\Documents\\plumleaf_media/") + stored;
    const QString elsewhere = QStringLiteral("/home/someone-else/Documents/plumleaf_media/") + stored;
    for (const QString& reference : {windowsReference, elsewhere}) {
        const auto b = book(QStringLiteral("Moved"), {}, {},
            {chapter(QStringLiteral("C"), {page(QStringLiteral("P"), {}, {MediaItem {QString(), QStringLiteral("image"), reference, QStringLiteral("red.jpg")}})})});
        const Built built = buildToFile(b, scratch);
        const QString prefix = scratch.path(QStringLiteral("moved"));
        // Both rounds extract to the same file name. Without the removal, the second could compare
        // the picture left by the first.
        QFile::remove(prefix + QStringLiteral("-000.jpg"));
        test::runTool(QStringLiteral("pdfimages"), {QStringLiteral("-all"), built.path, prefix});
        QFile extracted(prefix + QStringLiteral("-000.jpg"));
        ASSERT_TRUE(extracted.open(QIODevice::ReadOnly)) << reference.toStdString();
        QFile original(jpeg);
        ASSERT_TRUE(original.open(QIODevice::ReadOnly));
        EXPECT_EQ(extracted.readAll(), original.readAll());
    }
    PlatformSeam::install(nullptr);
}

TEST(PdfExport, ElementTallerThanAPageFailsWithAMessage)
{
    // Headers do not continue on another page; a chapter title of 100 lines cannot be placed.
    const auto b = book(QStringLiteral("Tall"), {}, {}, {chapter(QStringLiteral("Very long chapter title\n").repeated(100))});
    const QString failure = buildFailure(b);
    // The message quotes the title with its line breaks turned into spaces. Only the beginning is
    // compared, as a title this long need not be quoted whole.
    EXPECT_TRUE(failure.contains(QStringLiteral("“Very long chapter title Very long"))) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("too tall to fit on a page"))) << failure.toStdString();
}

TEST(PdfExport, ChosenFileThatCannotBeWrittenFailsTheExport)
{
    PdfScratch scratch;
    auto& platform = test::ScriptedPlatform::install(scratch.path(QStringLiteral("docs")));
    // The folder part does not exist, so the file cannot be created although the dialog was
    // confirmed.
    const QString chosen = scratch.path(QStringLiteral("no such folder/book.pdf"));
    platform.saveAnswers.push_back(chosen);
    // The settings object is shared with the other tests, so it is reset before the export reads
    // it.
    PlumSettings::instance().resetForTesting();
    const QString failure = QCoro::waitFor([]() -> QCoro::Task<QString> {
        QString message;
        try {
            co_await PdfExportService::exportBook(book(QStringLiteral("B"), {}, {}));
        } catch (const std::exception& e) {
            message = QString::fromUtf8(e.what());
        }
        co_return message;
    }());
    // The message has to name the chosen path, so that the user learns which file could not be
    // written.
    EXPECT_TRUE(failure.contains(chosen)) << failure.toStdString();
    PlatformSeam::install(nullptr);
}

TEST(PdfExport, SuggestedFileNames)
{
    // Each character that file names cannot hold becomes one underscore, so nine of them give
    // nine. An empty or blank title falls back to the program's name, yet spaces around a real
    // title are kept, as are quotation marks, letters beyond ASCII and inner dots.
    const struct {
        QString title, expected;
    } cases[] = {
        {QStringLiteral("a/b:c"), QStringLiteral("a_b_c.pdf")},
        {QStringLiteral("\\/:*?\"<>|"), QStringLiteral("_________.pdf")},
        {QStringLiteral(""), QStringLiteral("Plumleaf.pdf")},
        {QStringLiteral(" \t "), QStringLiteral("Plumleaf.pdf")},
        {QStringLiteral("  My Book "), QStringLiteral("  My Book .pdf")},
        {QStringLiteral("Über “Plums”.v2"), QStringLiteral("Über “Plums”.v2.pdf")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PdfExportService::suggestedFileName(c.title), c.expected) << c.title.toStdString();
}

TEST(PdfExport, DialogAndSaveLocationOutcomes)
{
    // None leaves the setting empty, Existing names a folder that the test creates, and Gone names
    // one that is not there.
    enum class Location { None, Existing, Gone };
    const struct {
        const char* name;
        bool confirm;
        Location location;
    } cases[] = {
        {"cancelled, no save location", false, Location::None},
        {"cancelled, save location", false, Location::Existing},
        {"cancelled, save location gone", false, Location::Gone},
        {"confirmed, save location", true, Location::Existing},
        {"confirmed, no save location", true, Location::None},
    };
    const auto b = book(QStringLiteral("My Book: 2"), QStringLiteral("Me"), {}, {chapter(QStringLiteral("C"), {page(QStringLiteral("P"))})});
    // The colon in the title becomes an underscore. The same name is suggested in the dialog and
    // used for the copy in the save location.
    const QString fileName = QStringLiteral("My Book_ 2.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case guarantees that neither output file exists before the export,
        // which the existence checks below depend on.
        PdfScratch scratch;
        QDir(scratch.path({})).mkpath(QStringLiteral("chosen dir"));
        QDir(scratch.path({})).mkpath(QStringLiteral("location"));
        const QString chosen = scratch.path(QStringLiteral("chosen dir/Mine 1.pdf"));
        const QString location = c.location == Location::None ? QString()
            : c.location == Location::Existing                 ? scratch.path(QStringLiteral("location"))
                                                               : scratch.path(QStringLiteral("missing"));
        auto& platform = test::ScriptedPlatform::install(scratch.path(QStringLiteral("docs")));
        // No value stands for a dialog that was cancelled.
        platform.saveAnswers.push_back(c.confirm ? std::optional<QString>(chosen) : std::nullopt);
        PlumSettings::instance().resetForTesting();
        PlumSettings::instance().saveLocation = location;

        const std::optional<QString> result = QCoro::waitFor(PdfExportService::exportBook(b));

        ASSERT_EQ(platform.saveCalls.size(), 1);
        EXPECT_EQ(platform.saveCalls[0].title, QStringLiteral("Export To PDF"));
        EXPECT_EQ(platform.saveCalls[0].suggestedName, fileName);
        EXPECT_EQ(platform.saveCalls[0].defaultSuffix, QStringLiteral("pdf"));
        const QString copy = location + QLatin1Char('/') + fileName;
        // The result has three forms: a file URL for the chosen file when confirmed, a plain path
        // to the copy when cancelled with a save location set, and no value when there is neither.
        // The URL form wins when both files are written.
        if (c.confirm) {
            // The URL is fully encoded, so "chosen dir/Mine 1.pdf" ends as
            // "chosen%20dir/Mine%201.pdf".
            EXPECT_EQ(result, QUrl::fromLocalFile(chosen).toString(QUrl::FullyEncoded));
            ASSERT_TRUE(result.has_value());
            EXPECT_TRUE(result->startsWith(QStringLiteral("file:///")) && result->endsWith(QStringLiteral("/chosen%20dir/Mine%201.pdf")));
        } else if (!location.isEmpty()) {
            // This also holds for the location that is gone: the path is returned, while the
            // checks below expect no file and no new folder there.
            EXPECT_EQ(result, copy);
        } else {
            EXPECT_EQ(result, std::nullopt);
        }

        QFile chosenFile(chosen), copyFile(copy);
        EXPECT_EQ(chosenFile.exists(), c.confirm);
        // The copy depends on the save location alone and is written whether the dialog was
        // confirmed or cancelled.
        EXPECT_EQ(copyFile.exists(), c.location == Location::Existing);
        EXPECT_FALSE(QFileInfo::exists(scratch.path(QStringLiteral("missing"))));
        if (c.confirm && c.location == Location::Existing) {
            ASSERT_TRUE(chosenFile.open(QIODevice::ReadOnly) && copyFile.open(QIODevice::ReadOnly));
            const QByteArray bytes = chosenFile.readAll();
            EXPECT_EQ(bytes, copyFile.readAll());
            EXPECT_TRUE(bytes.startsWith("%PDF-1.4"));
        }
    }
    PlumSettings::instance().resetForTesting();
    PlatformSeam::install(nullptr);
}

TEST(PdfExport, SpecialAndOversizedPictureFilesAreLabelledNotRead)
{
    PdfScratch scratch;
    // Opening a pipe for reading waits until somebody writes to it, and nobody does here. The
    // export has to look at the file type first, or this test would hang. The device /dev/zero,
    // used further down, has no end to reach.
    const QString fifo = scratch.path(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QDir(scratch.path({})).mkpath(QStringLiteral("folder.png"));
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    // The file stays about as small as an 8 by 8 picture, but its claimed size of 30000 by 30000
    // would need 3.6 GB at four bytes a pixel. It has to be turned down by its header, before
    // anything is decoded.
    const QString bombPath = scratch.save(QStringLiteral("bomb.png"), test::pngClaiming(png, 30000, 30000));
    auto image = [](const QString& path, const QString& name) { return MediaItem {QString(), QStringLiteral("image"), path, name}; };
    const auto b = book(QStringLiteral("Hostile"), {}, {},
        {chapter(QStringLiteral("C"),
            {page(QStringLiteral("P"), QStringLiteral("Text"),
                {image(fifo, QStringLiteral("pipe")), image(QStringLiteral("/dev/zero"), QStringLiteral("zero")),
                    image(scratch.path(QStringLiteral("folder.png")), QStringLiteral("folder")), image(bombPath, QStringLiteral("bomb"))})})});
    const Built built = buildToFile(b, scratch);
    expectInOrder(test::pdfText(built.path, 3, 3),
        {QStringLiteral("Image: pipe"), QStringLiteral("Image: zero"), QStringLiteral("Image: folder"), QStringLiteral("Image: bomb")});
    // With all four turned into labels, the document must not contain a single picture object.
    EXPECT_FALSE(built.bytes.contains("/Subtype /Image"));
}

TEST(PdfExport, RepeatExportsReusePreparedPicturesButNeverAStaleOrDamagedOne)
{
    PdfScratch scratch;
    // Entries from earlier runs would change the count of cache files checked below.
    QDir(PdfPictureCache::standard().folder()).removeRecursively();
    // The alpha of 200 keeps these pictures off the path for plain PNGs, so their prepared data is
    // kept in the cache entry itself.
    auto translucent = [](QRgb colour) {
        QImage image(64, 48, QImage::Format_ARGB32);
        image.fill(QColor::fromRgba(colour));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    const QByteArray red = translucent(qRgba(255, 0, 0, 200)), blue = translucent(qRgba(0, 0, 255, 200));
    // Equal lengths are a precondition: only then can one picture replace the other without
    // changing the path, size and time that the cache goes by.
    ASSERT_EQ(red.size(), blue.size());
    const QString path = scratch.save(QStringLiteral("pic.png"), red);
    const QString jpeg = writeJpeg(scratch, QStringLiteral("red.jpg"));
    const auto b = book(QStringLiteral("Cached"), {}, {},
        {chapter(QStringLiteral("C"),
            {page(QStringLiteral("P"), {},
                {MediaItem {QString(), QStringLiteral("image"), path, QStringLiteral("pic.png")},
                    MediaItem {QString(), QStringLiteral("image"), jpeg, QStringLiteral("red.jpg")}})})});
    // The colour of the first picture as the document carries it.
    auto drawnColour = [&](const QString& name) {
        const Built built = buildToFile(b, scratch, name + QStringLiteral(".pdf"));
        const QString prefix = scratch.path(name);
        test::runTool(QStringLiteral("pdfimages"), {QStringLiteral("-png"), built.path, prefix});
        const QImage drawn(prefix + QStringLiteral("-000.png"));
        // If nothing was extracted the colour is invalid and equals none of the expected ones, so
        // a missing picture fails the comparison.
        return drawn.isNull() ? QColor() : drawn.pixelColor(10, 10);
    };
    auto rewrite = [&](const QByteArray& bytes, bool keepTime) {
        // The time is read before the file is opened for writing, since opening it that way
        // empties it and changes the time.
        const QDateTime modified = QFileInfo(path).lastModified();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Buffered bytes must reach the disk before the time is set; a write made later, on
        // closing, would move the time again.
        file.flush();
        if (keepTime)
            file.setFileTime(modified, QFileDevice::FileModificationTime);
    };
    const QString folder = PdfPictureCache::standard().folder();

    EXPECT_EQ(drawnColour(QStringLiteral("first")), QColor(Qt::red));
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.pic")}, QDir::Files);
    // One entry is expected for each of the two pictures.
    ASSERT_EQ(entries.size(), 2);
    // Same path, size and time: the prepared stream is taken from the cache, not the file.
    rewrite(blue, true);
    EXPECT_EQ(drawnColour(QStringLiteral("cached")), QColor(Qt::red));
    // A damaged entry is not trusted: the picture is prepared again from the file.
    for (const QFileInfo& entry : entries) {
        QFile file(entry.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // All bits of one byte in the middle are flipped. The entry keeps its length, so only a
        // check of its content can notice the damage.
        bytes[bytes.size() / 2] = char(~bytes[bytes.size() / 2]);
        file.seek(0);
        file.write(bytes);
    }
    // The file has held the blue picture since the rewrite above. Blue therefore proves a new
    // preparation, while red would mean that the damaged entry was used.
    EXPECT_EQ(drawnColour(QStringLiteral("damaged")), QColor(Qt::blue));
    // A changed file (new modification time) is prepared again.
    rewrite(red, false);
    QFile touched(path);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // The time is set five seconds ahead because the rewrite alone might fall within the clock's
    // resolution and leave the old time in place.
    touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
    touched.close();
    EXPECT_EQ(drawnColour(QStringLiteral("changed")), QColor(Qt::red));
    // The cache can go at any time.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    EXPECT_EQ(drawnColour(QStringLiteral("no cache")), QColor(Qt::red));
}

// A plain PNG's data is passed through and not copied into the cache: a repeat export takes it
// from the file again, and only while the file's header still says what the entry was made from.
TEST(PdfExport, PlainPngsAreCachedWithoutTheirDataAndReadAgainFromTheFile)
{
    PdfScratch scratch;
    const QString folder = PdfPictureCache::standard().folder();
    QDir(folder).removeRecursively();
    auto png = [](QImage::Format format, QColor colour) {
        QImage image(64, 48, format);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    };
    // Every version of the file gets the same length (a text chunk after the header makes it up),
    // so that with the modification time kept, the cache key cannot tell them apart.
    const QList<QByteArray> versions {png(QImage::Format_RGB32, Qt::red), png(QImage::Format_RGB32, Qt::blue),
        png(QImage::Format_Grayscale8, QColor(128, 128, 128))};
    qsizetype longest = 0;
    for (const QByteArray& v : versions)
        longest = std::max(longest, v.size());
    auto padded = [&](QByteArray bytes) {
        // A PNG chunk has 12 bytes around its data, and the keyword with its zero takes 8. With a
        // longest version of 200 bytes, one of 190 gets 200 + 40 - 190 - 20 = 30 filler bytes and
        // ends at 240, as every version does. The extra 40 leaves filler even for the longest one.
        const QByteArray body = "tEXt" + QByteArray("Comment\0", 8) + QByteArray(longest + 40 - bytes.size() - 12 - 8, 'x');
        QByteArray length, crc;
        // The length field counts the data without the four letters of the type, but the checksum
        // covers both. QDataStream writes big-endian by default, which is the byte order PNG uses.
        QDataStream(&length, QIODevice::WriteOnly) << quint32(body.size() - 4);
        QDataStream(&crc, QIODevice::WriteOnly) << pdf::crc32Of(body);
        // The signature has 8 bytes and the header chunk 25 (length 4, type 4, data 13, checksum
        // 4), so the new chunk starts at 33.
        bytes.insert(33, length + body + crc);  // after the signature and IHDR
        return bytes;
    };
    const QByteArray red = padded(versions[0]), blue = padded(versions[1]), grey = padded(versions[2]);
    ASSERT_EQ(red.size(), blue.size());
    ASSERT_EQ(red.size(), grey.size());
    const pdf::ImagePtr redPrepared = pdf::preparePlainPng(red, true);
    // Both kinds must qualify as plain PNGs; otherwise the steps below would be testing the path
    // for pictures that need converting.
    ASSERT_TRUE(redPrepared && pdf::preparePlainPng(grey, true));

    const QString path = scratch.save(QStringLiteral("plain.png"), red);
    // This one time is put back after each replacement, so the cache key stays the same throughout
    // the test.
    const QDateTime modified = QFileInfo(path).lastModified();
    const auto b = book(QStringLiteral("Plain"), {}, {},
        {chapter(QStringLiteral("C"), {page(QStringLiteral("P"), {}, {MediaItem {QString(), QStringLiteral("image"), path, QStringLiteral("plain.png")}})})});
    auto drawnColour = [&](const QString& name) {
        const Built built = buildToFile(b, scratch, name + QStringLiteral(".pdf"));
        const QString prefix = scratch.path(name);
        test::runTool(QStringLiteral("pdfimages"), {QStringLiteral("-png"), built.path, prefix});
        const QImage drawn(prefix + QStringLiteral("-000.png"));
        return drawn.isNull() ? QColor() : drawn.pixelColor(10, 10);
    };
    auto replace = [&](const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.flush();
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    };

    EXPECT_EQ(drawnColour(QStringLiteral("first")), QColor(Qt::red));
    const QFileInfoList entries = QDir(folder).entryInfoList({QStringLiteral("*.pic")}, QDir::Files);
    ASSERT_EQ(entries.size(), 1);
    QFile entry(entries[0].filePath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The entry must not contain the picture's compressed data, which shows that only its
    // description is cached.
    EXPECT_FALSE(entry.readAll().contains(redPrepared->data));
    EXPECT_EQ(drawnColour(QStringLiteral("repeat")), QColor(Qt::red));
    // Same header, other samples: the data comes from the file as it is now.
    replace(blue);
    // The entry made for red is still valid here, since the path, length, time and header all
    // agree. Blue can only come from data read from the file again.
    EXPECT_EQ(drawnColour(QStringLiteral("recoloured")), QColor(Qt::blue));
    // Grey now: the header no longer matches, so the picture is prepared again.
    replace(grey);
    EXPECT_EQ(drawnColour(QStringLiteral("grey")), QColor(128, 128, 128));
    replace(red);
    // The grey export may have left an entry for a grey header, so going back to red checks the
    // mismatch in the other direction as well.
    EXPECT_EQ(drawnColour(QStringLiteral("red again")), QColor(Qt::red));
}

TEST(PdfExport, PictureCacheStaysWithinItsCap)
{
    PdfScratch scratch;
    // The cache has its own folder and a cap of 250,000 bytes. Entries carry 100,000 bytes of data
    // each, so at most two of the five can remain.
    PdfPictureCache cache(scratch.path(QStringLiteral("cache")), 250'000);
    pdf::PreparedImage image;
    image.width = image.height = 10;
    image.dictionary = "/Width 10";
    // The cache picks its own file names. Comparing the set of names before and after a store
    // tells which file belongs to the entry just written.
    const auto entries = [&cache] {
        const QStringList names = QDir(cache.folder()).entryList({QStringLiteral("*.pic")}, QDir::Files);
        return QSet<QString>(names.begin(), names.end());
    };
    // The times run from 100 to 96 seconds ago, so /p0 is clearly the oldest and /p4 the newest,
    // and none lies in the future.
    const QDateTime base = QDateTime::currentDateTime().addSecs(-100);
    for (int i = 0; i < 5; ++i) {
        const QSet<QString> before = entries();
        image.data = QByteArray(100'000, char('a' + i));
        // The keys differ in their path only, so each store has to make a separate entry.
        cache.store({QStringLiteral("/p%1").arg(i), 1, 1, 1, 1}, {image});
        const QSet<QString> added = entries() - before;
        ASSERT_EQ(added.size(), 1);
        QFile entry(QDir(cache.folder()).filePath(*added.begin()));
        ASSERT_TRUE(entry.open(QIODevice::ReadWrite));
        entry.setFileTime(base.addSecs(i), QFileDevice::FileModificationTime);  // clear ages, whatever the clock does
    }
    cache.trim();
    qint64 total = 0;
    for (const QFileInfo& info : QDir(cache.folder()).entryInfoList({QStringLiteral("*.pic")}, QDir::Files))
        total += info.size();
    EXPECT_LE(total, 250'000);
    // The oldest entry has to go first, while the newest must survive with its content complete:
    // /p4 was filled with 'a' + 4, which is 'e'.
    EXPECT_FALSE(cache.find({QStringLiteral("/p0"), 1, 1, 1, 1}));
    const auto newest = cache.find({QStringLiteral("/p4"), 1, 1, 1, 1});
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->image.data, QByteArray(100'000, 'e'));
}
