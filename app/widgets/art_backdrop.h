#pragma once
#include <QPointer>
#include <QRectF>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QScrollBar;
class QTextEdit;
class QVBoxLayout;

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
class ArtBackdropPrivate;
class ArtBackdrop : public QWidget {
    Q_OBJECT
public:
    ArtBackdrop(const BackdropSpec& spec, QWidget* child, QWidget* secondChild = nullptr, QWidget* parent = nullptr);
    ~ArtBackdrop() override;
    QWidget* child() const;
    QWidget* secondChild() const;  // null unless both the second area and its view are given
    const BackdropSpec& spec() const;
    // The areas (after the 8-px shrink) for the current size; empty when the backdrop has none.
    QRectF contentArea() const;
    QRectF secondArea() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void relayout();
    std::unique_ptr<ArtBackdropPrivate> d;
};

// A picture alone (the splash).
class FullArtPrivate;
class FullArt : public QWidget {
    Q_OBJECT
public:
    explicit FullArt(const BackdropSpec& spec, QWidget* parent = nullptr);
    ~FullArt() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<FullArtPrivate> d;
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
    // Appends a row stretched to the list's width (less the 10 px kept for the scrollbar).
    void addRow(QWidget* row);
    // Appends an empty row of the given height; returns it (hide it to drop the gap).
    QWidget* addGap(int height);
    QList<QWidget*> rows() const;
    // Keeps the caret of `edit`, one of the rows (or inside one), in view as it moves or the text
    // grows: typing, arrows, Ctrl+End, paste.
    void followCaret(QTextEdit* edit);
    // Scrolls the caret of `edit` (one of the rows, or inside one) into view once, focused or not.
    void revealCaret(QTextEdit* edit);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void insertRow(QWidget* row);
    // Sizes the rows' column to the height its rows take at the list's width (never less than
    // the list), so the list ends 8 px below the last row.
    void fitContent();
    void syncBar();
    void showCaret();
    void showCaretOf(QTextEdit* edit);
    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QScrollBar* m_bar = nullptr;
    QList<QPointer<QWidget>> m_rows;
    QPointer<QTextEdit> m_caretEdit;
    bool m_fitting = false;
};
} // namespace plumleaf
