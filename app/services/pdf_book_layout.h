#pragma once
// The export's document layout as plain values, so it can run on a worker thread.
#include "pdf/pdf_document.h"
#include <QList>
#include <QSizeF>
#include <QString>

namespace plumleaf {

struct PdfMediaEntry {
    QString kind;
    QString name;
    pdf::ImagePtr picture;  // null: the item is labelled instead
};
struct PdfPageEntry {
    QString title;
    QString content;
    QList<PdfMediaEntry> media;
};
struct PdfChapterEntry {
    QString title;
    QList<PdfPageEntry> pages;
};
struct PdfBookEntry {
    QString title, author, description;
    QList<PdfChapterEntry> chapters;
};

// The box (points) a picture of the body is fitted into: the text column by 220 points.
QSizeF pdfPictureBox();
// "Image", "GIF", "Audio" or "Video", then ": " and the item's name.
QString pdfMediaLabel(const QString& kind, const QString& name);
// The title page, the linked table of contents and the body. Throws pdf::LayoutError.
pdf::Document layoutBookDocument(const PdfBookEntry& book);
} // namespace plumleaf
