#pragma once
// Small pieces the library screens (My Books, Book details, Chapter details, My Pages, Table of
// contents) share: the search rule, clamped text, a wrapping button row and a list column whose
// rows are made only as they scroll into view.
#include "widgets/art_backdrop.h"
#include <QColor>
#include <QFont>
#include <QLayout>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace plumleaf {
struct Book;

// The search text as it is compared: trimmed and lower-cased (full Unicode mapping).
QString searchQuery(const QString& fieldText);
// An empty query passes everything; otherwise the lower-cased title must contain it.
bool titlePasses(const QString& query, const QString& title);

// Positions of the items whose title passes the search, in stored order.
template <typename List, typename TitleOf>
QList<int> passingPositions(const QString& fieldText, const List& items, TitleOf titleOf)
{
    const QString query = searchQuery(fieldText);
    QList<int> positions;
    for (int i = 0; i < int(items.size()); ++i)
        if (titlePasses(query, titleOf(items[i])))
            positions.append(i);
    return positions;
}

// "1 word", "1,234 words" (grouped as the user's locale writes numbers).
QString wordsText(int words);
// "57 words · 312 characters".
QString countsText(int words, int characters);
// A one-line label in the quiet ink of secondary text (counts, summaries).
QLabel* quietLabel(const QFont& font);

// Text drawn on at most `maxLines` lines; the last line ends in an ellipsis when the text is longer.
// lineHeight > 0 sets the line height as a multiple of the font's pixel size.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(const QString& text, const QFont& font, int maxLines, qreal lineHeight = 0, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    int maxLines() const { return m_maxLines; }
    // Whether the text had to be cut at the given width.
    bool isElidedAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

    struct Lines {
        QStringList lines;
        bool elided = false;
    };
    Lines linesFor(int width) const;
    qreal lineStep() const;

private:
    QString m_text;
    int m_maxLines;
    qreal m_lineHeight;
    QColor m_color;
};

// A clamped text that is a tap target (the table of contents' page titles): a link for screen
// readers, reached by Tab and followed with Enter or Space.
class TapText : public ClampedText {
    Q_OBJECT
public:
    TapText(const QString& text, const QFont& font, int maxLines, qreal lineHeight, std::function<void()> onTap,
            QWidget* parent = nullptr);
    Q_INVOKABLE void tap();  // as if the user clicked it

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::function<void()> m_onTap;
    bool m_pressed = false;
    bool m_hovered = false;
};

// Lays its items out left to right and wraps onto further lines when the width runs out.
class FlowLayout : public QLayout {
public:
    FlowLayout(int hSpacing, int vSpacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int arrange(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> m_items;
    int m_hSpacing, m_vSpacing;
};

// The rows of a list: `count` rows made by `make(i)` on demand, a batch at a time, as the
// scroll area they sit in nears their end. Old rows are hidden at once and deleted later, so a
// row may safely replace the list from inside its own click handler.
class RowColumn : public QWidget {
    Q_OBJECT
public:
    explicit RowColumn(QWidget* parent = nullptr);
    // Makes more rows whenever `area` is scrolled near the end of what is built.
    void follow(QScrollArea* area);
    void setRows(int count, std::function<QWidget*(int)> make);
    int rowCount() const { return m_count; }
    // The rows made so far, in order.
    QList<QWidget*> builtRows() const;
    // Makes every remaining row (tests, and callers that need them all).
    void buildAll();

    static constexpr int batch = 15;

private:
    void buildMore();
    void maybeBuildMore();
    void refocus(qsizetype row, qsizetype stop, const QString& name);

    QVBoxLayout* m_layout;
    QList<QPointer<QWidget>> m_rows;
    std::function<QWidget*(int)> m_make;
    int m_count = 0;
    QPointer<QScrollArea> m_area;
};

// The built rows of `rows` that are of type T, in order.
template <typename T>
QList<T*> rowsOfType(const RowColumn* rows)
{
    QList<T*> out;
    for (QWidget* row : rows->builtRows())
        if (auto* typed = qobject_cast<T*>(row))
            out.append(typed);
    return out;
}

// A plain column widget with no margins and no spacing; gaps are added explicitly.
QWidget* makeColumn(QWidget* parent, QVBoxLayout** layout);

// Fills `screen` with its backdrop, whose content area holds `list` showing `content`; `rows`,
// when given, builds more rows as the list scrolls.
void mountOnBackdrop(QWidget* screen, const BackdropSpec& backdrop, ParchmentList* list, QWidget* content,
                     RowColumn* rows = nullptr);

// For as long as `screen` lives: `onShape` when `book` itself or one of its chapters changes in the
// library, `onPage` when one of its pages does.
void followBookEdits(QWidget* screen, const Book* book, std::function<void()> onShape, std::function<void()> onPage);

} // namespace plumleaf
