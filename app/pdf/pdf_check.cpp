/*
 * Compares a PDF with the exact byte layout its writer produces and returns the first mismatch as
 * text. It starts at the end: startxref leads to the cross-reference table, the table to the
 * objects, and the trailer must follow the table directly. A second pass over the collected
 * offsets checks how each object ends and what it refers to. Spacing counts, so a valid PDF laid
 * out differently is reported too.
 */
#include "pdf/pdf_check.h"
#include <QRegularExpression>
#include <vector>

namespace plumleaf::pdf {

QString checkStructure(const QByteArray& pdf)
{
    if (!pdf.startsWith("%PDF-1.4\n"))
        return QStringLiteral("no PDF 1.4 header");
    if (!pdf.endsWith("%%EOF\n"))
        return QStringLiteral("no %%EOF at the end");
    const qsizetype sx = pdf.lastIndexOf("startxref\n");
    if (sx < 0)
        return QStringLiteral("no startxref");
    bool ok = false;
    const qsizetype xref = pdf.mid(sx + 10, pdf.indexOf('\n', sx + 10) - sx - 10).toLongLong(&ok);
    if (!ok || xref <= 0 || xref >= pdf.size() || !pdf.mid(xref).startsWith("xref\n0 "))
        return QStringLiteral("startxref does not point at the cross-reference table");
    // Skips the seven bytes "xref" newline "0 ". A count of 12 includes the free entry 0, so the
    // objects are numbered 1 to 11.
    const qsizetype countStart = xref + 7;
    const qsizetype countEnd = pdf.indexOf('\n', countStart);
    const int size = pdf.mid(countStart, countEnd - countStart).toInt(&ok);
    if (!ok || size < 1)
        return QStringLiteral("bad cross-reference subsection");
    const qsizetype entries = countEnd + 1;
    // Each entry takes exactly 20 bytes, so 12 entries need 240. Checking this before the vector
    // is made keeps a wild count from allocating memory.
    if (entries + qsizetype(size) * 20 > pdf.size() || pdf.mid(entries, 20) != "0000000000 65535 f \n")
        return QStringLiteral("bad free-list head");
    std::vector<qsizetype> offsets(std::size_t(size), 0);
    for (int i = 1; i < size; ++i) {
        const QByteArray line = pdf.mid(entries + qsizetype(i) * 20, 20);
        if (line.size() != 20 || !line.endsWith(" 00000 n \n"))
            return QStringLiteral("cross-reference entry %1 is malformed").arg(i);
        offsets[std::size_t(i)] = line.left(10).toLongLong(&ok);
        const QByteArray head = QByteArray::number(i) + " 0 obj\n";
        // An offset past the end yields an empty slice, which fails this comparison as well.
        if (!ok || pdf.mid(offsets[std::size_t(i)], head.size()) != head)
            return QStringLiteral("object %1 is not where the cross-reference table says").arg(i);
    }
    const qsizetype trailer = entries + qsizetype(size) * 20;
    const QByteArray trailerText = pdf.mid(trailer, sx - trailer);
    if (!trailerText.startsWith("trailer\n<< /Size " + QByteArray::number(size) + " /Root "))
        return QStringLiteral("trailer /Size does not match the table");

    static const QRegularExpression reference(QStringLiteral("(\\d+) 0 R"));
    static const QRegularExpression length(QStringLiteral("/Length (\\d+) >>\\nstream\\n$"));
    for (int i = 1; i < size; ++i) {
        const qsizetype start = offsets[std::size_t(i)];
        qsizetype bodyEnd = pdf.indexOf("\nendobj\n", start);
        const qsizetype streamAt = pdf.indexOf(">>\nstream\n", start);
        QByteArray dictionary;
        // A stream keyword found after the next endobj belongs to a later object, so this one is
        // treated as having no stream.
        if (streamAt >= 0 && (bodyEnd < 0 || streamAt < bodyEnd)) {
            const qsizetype dataStart = streamAt + 10;
            const QString head = QString::fromLatin1(pdf.mid(start, dataStart - start));
            const auto m = length.match(head);
            if (!m.hasMatch())
                return QStringLiteral("stream of object %1 has no direct /Length").arg(i);
            // The end comes from /Length because the data may itself contain "endobj". With
            // streamAt 100 and a length of 50, data starts at 110 and the closing keywords must
            // start at 160.
            const qsizetype dataEnd = dataStart + m.captured(1).toLongLong();
            if (pdf.mid(dataEnd, 18) != "\nendstream\nendobj\n")
                return QStringLiteral("stream of object %1 does not end at its /Length").arg(i);
            dictionary = pdf.mid(start, streamAt - start);
        } else {
            if (bodyEnd < 0)
                return QStringLiteral("object %1 has no endobj").arg(i);
            dictionary = pdf.mid(start, bodyEnd - start);
        }
        // Only the dictionary is searched, as stream data could look like a reference by chance. A
        // number too large for int converts to 0 and is reported as missing.
        auto it = reference.globalMatch(QString::fromLatin1(dictionary));
        while (it.hasNext()) {
            const int target = it.next().captured(1).toInt();
            if (target < 1 || target >= size)
                return QStringLiteral("object %1 refers to missing object %2").arg(i).arg(target);
        }
    }
    return {};
}
} // namespace plumleaf::pdf
