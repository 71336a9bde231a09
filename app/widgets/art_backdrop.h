#pragma once
#include <QRectF>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <optional>

namespace plumleaf {
// A rectangle of fractions of a picture: 0 is the picture's left/top edge, 1 its right/bottom.
struct Fractions {
    double left, top, right, bottom;
};

struct BackdropSpec {
    QString asset;  // e.g. "assets/appimages/Plumleaf.Menu.jpg"
    double aspectRatio;
    std::optional<Fractions> content;
    std::optional<Fractions> second;
};

namespace Backdrops {
extern const BackdropSpec splash, home, myBooks, createBook, myPages, pageEditor, settings;
}

// The largest rectangle of the given aspect ratio that fits the box, centred.
QRectF _containedRect(QSizeF box, double aspectRatio);
// A content area of the picture rectangle, shrunk by 8 px on every side.
QRectF _contentRect(QRectF picture, Fractions fractions);

// A backdrop picture with a screen's controls placed (and clipped) in its content area(s).
class ArtBackdrop : public QWidget {
    Q_OBJECT
public:
    ArtBackdrop(const BackdropSpec& spec, QWidget* child, QWidget* secondChild = nullptr, QWidget* parent = nullptr);
    QWidget* child() const;
    QWidget* secondChild() const;
};

// A picture alone (the splash).
class FullArt : public QWidget {
    Q_OBJECT
public:
    explicit FullArt(const BackdropSpec& spec, QWidget* parent = nullptr);
};

// The scrolling column of rows with the always-visible 6-px scrollbar. Owns the rows it is given.
class ParchmentList : public QScrollArea {
    Q_OBJECT
public:
    explicit ParchmentList(QWidget* parent = nullptr);
    // Replaces every row (the old ones are deleted). The scroll position is kept.
    void setChildren(const QList<QWidget*>& rows);
    // Adds a row that keeps its own width and sits at the left instead of being stretched.
    void addLeftAligned(QWidget* row);
    QList<QWidget*> rows() const;
};
} // namespace plumleaf
