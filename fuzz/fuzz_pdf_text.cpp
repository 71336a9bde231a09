// Arbitrary text in every place the export prints it must still make a valid document.
// The input is split at NUL bytes into the book's title, author and description, then chapter
// titles, page titles, page texts and media names in turn.
#include "pdf/pdf_check.h"
#include "pdf/pdf_object_writer.h"
#include "services/pdf_book_layout.h"
#include <QBuffer>
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace plumleaf;

namespace {

[[noreturn]] void fail(const QString& what, const QByteArray& input)
{
    std::fprintf(stderr, "fuzz_pdf_text: %s\ninput (%lld bytes, hex): %s\n", qPrintable(what), (long long)input.size(),
        input.toHex().left(2000).constData());
    std::abort();
}

PdfBookEntry bookFrom(const QByteArray& input)
{
    const QList<QByteArray> fields = input.split('\0');
    qsizetype next = 0;
    auto field = [&]() { return next < fields.size() ? QString::fromUtf8(fields[next++]) : QString(); };
    PdfBookEntry book {field(), field(), field(), {}};
    static const char* kinds[] = {"image", "gif", "audio", "video", "other"};
    while (next < fields.size()) {
        PdfChapterEntry chapter {field(), {}};
        const int pages = next < fields.size() ? int(fields[next - 1].size() % 4) : 0;
        for (int p = 0; p < pages && next < fields.size(); ++p) {
            PdfPageEntry page {field(), field(), {}};
            const int media = int(page.title.size() % 3);
            for (int m = 0; m < media; ++m)
                page.media.append({QString::fromLatin1(kinds[(m + page.content.size()) % 5]), field(), nullptr});
            chapter.pages.append(std::move(page));
        }
        book.chapters.append(std::move(chapter));
    }
    return book;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_pdf_text";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    Q_UNUSED(app);
    static long runs = 0;
    ++runs;

    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray pdf;
    try {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        pdf::ObjectWriter writer(&buffer);
        layoutBookDocument(bookFrom(input)).save(writer);
    } catch (const pdf::LayoutError&) {
        return 0;  // a header or title page too tall to place is a reported failure, not a crash
    }
    const QString problem = pdf::checkStructure(pdf);
    if (!problem.isEmpty())
        fail(problem, input);

    // Now and then, the independent opinion of qpdf as well.
    if (runs % 250 == 1) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("fuzz.pdf"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
            fail(QStringLiteral("cannot write a temporary file"), input);
        file.close();
        QProcess qpdf;
        qpdf.start(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});
        if (!qpdf.waitForFinished(60000) || qpdf.exitCode() != 0)
            fail(QStringLiteral("qpdf --check: ") + QString::fromUtf8(qpdf.readAll()), input);
    }
    return 0;
}
