/*
 * Turns PDF files into values a test can compare, by running command line tools and parsing what
 * they print. A document is written to memory, saved in a scratch folder and then named to the
 * tools by its path. They all run through one helper that collects the exit code and both output
 * streams. The parsing functions do not fail a test themselves: output without a match gives an
 * empty result or -1. Saved files and renders live in the scratch folder, so its object must
 * outlive the use of their paths.
 */
#pragma once
// Runs the PDF inspection tools (qpdf, poppler-utils) on documents the tests made.
#include "pdf/pdf_document.h"
#include "pdf/pdf_object_writer.h"
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace plumleaf::test {

struct ToolRun {
    // Stays -1 when the program did not start, ran out of time or crashed, so it cannot be
    // mistaken for success.
    int exitCode = -1;
    QString out;
    QString err;
};

inline ToolRun runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun run;
    // Also taken when the program could not be started. After a timeout the second wait lets the
    // killed process end before QProcess is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("%1 did not finish").arg(program);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A folder for one test's documents and renders.
class PdfScratch {
public:
    QString save(const QString& name, const QByteArray& bytes) const
    {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed, and its data flushed, when `file` goes out of scope on return, so a
        // tool can read the path straight away.
        file.write(bytes);
        return path;
    }
    QString path(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// A document's bytes, written to memory.
inline QByteArray pdfBytes(const pdf::Document& doc)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pdf::ObjectWriter writer(&buffer);
    doc.save(writer);
    return bytes;
}

// qpdf's full output; empty when the document is clean.
inline QString qpdfProblems(const QString& pdf)
{
    const ToolRun run = runTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf});
    // Exit code 0 alone is not enough: a warning on standard output or any text on standard error
    // counts as a problem too.
    if (run.exitCode == 0 && !run.out.contains(QLatin1String("WARNING")) && run.err.isEmpty())
        return {};
    // The exit code is appended so that a failing run that printed nothing still gives a non-empty
    // result.
    return run.out + run.err + QStringLiteral(" (exit %1)").arg(run.exitCode);
}

inline int pageCount(const QString& pdf)
{
    const ToolRun run = runTool(QStringLiteral("pdfinfo"), {pdf});
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(run.out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Pages count from 1, and 0 leaves that end of the range open: firstPage 2 with lastPage 0 passes
// only "-f 2". The final "-" sends the text to standard output, where runTool collects it.
inline QString pdfText(const QString& pdf, int firstPage = 0, int lastPage = 0)
{
    QStringList args;
    if (firstPage > 0)
        args << QStringLiteral("-f") << QString::number(firstPage);
    if (lastPage > 0)
        args << QStringLiteral("-l") << QString::number(lastPage);
    args << QStringLiteral("-enc") << QStringLiteral("UTF-8") << pdf << QStringLiteral("-");
    return runTool(QStringLiteral("pdftotext"), args).out;
}

struct Destination {
    int page = 0;
    QString view;  // e.g. "[ XYZ null 793 null ]"
};

// pdfinfo -dests: name → page and view.
inline QMap<QString, Destination> destinations(const QString& pdf)
{
    QMap<QString, Destination> out;
    const ToolRun run = runTool(QStringLiteral("pdfinfo"), {QStringLiteral("-dests"), pdf});
    // A line such as `3 [ XYZ null 793 null ] "intro"` gives page 3, the bracketed view and the
    // name intro. Lines that do not start with a number, such as a heading, are skipped.
    static const QRegularExpression line(QStringLiteral("^\\s*(\\d+)\\s+(\\[.*\\])\\s+\"(.*)\"\\s*$"));
    for (const QString& text : run.out.split(QLatin1Char('\n'))) {
        const auto m = line.match(text);
        if (m.hasMatch())
            out.insert(m.captured(3), {m.captured(1).toInt(), m.captured(2)});
    }
    return out;
}

struct LinkInfo {
    int page = 0;       // 1-based
    QString target;     // the GoTo's destination name
    QString border;     // the /Border array as qpdf prints it
    double top = 0;     // upper edge of /Rect
};

// Every link annotation, page by page, in the order of each page's /Annots.
inline QList<LinkInfo> links(const QString& pdf)
{
    const ToolRun run = runTool(QStringLiteral("qpdf"), {QStringLiteral("--json"), QStringLiteral("--json-key=pages"),
        QStringLiteral("--json-key=qpdf"), pdf});
    const QJsonObject root = QJsonDocument::fromJson(run.out.toUtf8()).object();
    // The second element of the "qpdf" array maps keys such as "obj:7 0 R" to the document's
    // objects.
    const QJsonObject objects = root.value(QStringLiteral("qpdf")).toArray().at(1).toObject();
    static const QRegularExpression reference(QStringLiteral("^\\d+ \\d+ R$"));
    // Follows one reference: "7 0 R" is looked up as "obj:7 0 R" and its value returned, while
    // other values come back unchanged. An unknown object gives an undefined value, which converts
    // to an empty object or array, so the loops below simply find nothing.
    auto resolve = [&](const QJsonValue& v) {
        if (!v.isString() || !reference.match(v.toString()).hasMatch())
            return v;
        return objects.value(QStringLiteral("obj:") + v.toString()).toObject().value(QStringLiteral("value"));
    };
    QList<LinkInfo> out;
    const QJsonArray pages = root.value(QStringLiteral("pages")).toArray();
    for (int p = 0; p < pages.size(); ++p) {
        const QJsonObject page = resolve(pages[p].toObject().value(QStringLiteral("object"))).toObject();
        for (const QJsonValue& a : resolve(page.value(QStringLiteral("/Annots"))).toArray()) {
            const QJsonObject annot = resolve(a).toObject();
            if (annot.value(QStringLiteral("/Subtype")).toString() != QLatin1String("/Link"))
                continue;
            const QJsonObject action = resolve(annot.value(QStringLiteral("/A"))).toObject();
            LinkInfo info;
            info.page = p + 1;
            info.target = action.value(QStringLiteral("/D")).toString();
            // qpdf's JSON marks text strings with "u:", so "u:intro" becomes intro and can be
            // compared with the names from destinations().
            if (info.target.startsWith(QLatin1String("u:")))
                info.target = info.target.mid(2);
            const QJsonArray border = annot.value(QStringLiteral("/Border")).toArray();
            for (const QJsonValue& b : border)
                info.border += QString::number(b.toDouble()) + QLatin1Char(' ');
            info.border = info.border.trimmed();
            // /Rect holds left, bottom, right, top, so [72 700 200 714] gives 714, measured
            // upwards in PDF coordinates.
            info.top = annot.value(QStringLiteral("/Rect")).toArray().at(3).toDouble();
            // Links with another action, such as opening a web address, are left out of the
            // result.
            if (action.value(QStringLiteral("/S")).toString() == QLatin1String("/GoTo"))
                out.append(info);
        }
    }
    return out;
}

// One page rendered at `dpi`.
inline QImage renderPage(const QString& pdf, int page, int dpi, const PdfScratch& scratch)
{
    // The name depends on the page number only, so rendering the same page again in one scratch
    // folder overwrites the earlier image. With -singlefile pdftoppm adds just ".png" to the
    // prefix, which is the name loaded below.
    const QString prefix = scratch.path(QStringLiteral("render-%1").arg(page));
    runTool(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
        QString::number(page), QStringLiteral("-l"), QString::number(page), QStringLiteral("-singlefile"), pdf, prefix});
    // If no image was written, this is a null QImage.
    return QImage(prefix + QStringLiteral(".png"));
}
} // namespace plumleaf::test
