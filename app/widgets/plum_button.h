#pragma once
#include <QAbstractButton>
#include <QHash>
#include <QPointF>
#include <QStringList>
#include <QWidget>
#include <functional>

class QLabel;
class QPainter;
class QPainterPath;
class QVariantAnimation;

namespace plumleaf {
// The press feedback shared by the clickable views: a circle of ink that spreads from the press
// point and fades when released, clipped by the caller to the view's shape.
class InkRipple : public QObject {
    Q_OBJECT
public:
    explicit InkRipple(QWidget* owner);
    void press(QPointF at, double maxRadius);
    void release();
    // Paints the ripple (the painter is already clipped to the shape).
    void paint(QPainter& p) const;

private:
    QWidget* m_owner;
    QPointF m_center;
    double m_radius = 0, m_maxRadius = 0, m_opacity = 0;
    QVariantAnimation* m_grow;
    QVariantAnimation* m_fade;
};

// The clickable views are real buttons (for the keyboard and for screen readers): Tab reaches
// them (a mouse click does not take the focus), Enter and Space press them, and a ring in ink
// shows which one has the focus.
class PlumPressable : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlumPressable(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent*) override;
    // The ring drawn around `shape` while the view has the focus.
    void paintFocusRing(QPainter& p, const QPainterPath& shape) const;
};

// White rounded (radius 28) button with elevation 3 and ripple; the Cinzel label stays on one line
// and is scaled down when it is wider than the room.
class PlumButton : public PlumPressable {
    Q_OBJECT
public:
    PlumButton(const QString& label, std::function<void()> onPressed, bool expand, double fontSize,
               double verticalPadding, QWidget* parent = nullptr);
    QString label() const;
    void setLabel(const QString& label);
    // Without an action (nullptr) the button is disabled.
    void setOnPressed(std::function<void()> onPressed);
    // Changes the label size and padding (a column that scales its buttons down to fit).
    void setMetrics(double fontSize, double verticalPadding);
    double fontSize() const { return m_fontSize; }
    double verticalPadding() const { return m_verticalPadding; }
    bool expands() const { return m_expand; }
    // How much the label is scaled down to fit (1 when it fits).
    double labelScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRectF surface() const;
    QString m_label;
    std::function<void()> m_onPressed;
    bool m_expand;
    double m_fontSize, m_verticalPadding;
    InkRipple* m_ripple;
};

// One clickable row for a book, chapter or page; its actions follow it in the Tab order.
class PlumEntry : public PlumPressable {
    Q_OBJECT
public:
    PlumEntry(const QString& title, const QString& subtitle, std::function<void()> onTap,
              const QList<QWidget*>& actions = {}, QWidget* parent = nullptr);
    QString title() const;
    QString subtitle() const;
    // A short quiet text at the right of the title's first line (a word count); the title wraps
    // short of it. Screen readers hear it after the subtitle.
    void setNote(const QString& note);
    QString note() const { return m_note; }
    QList<QWidget*> actions() const;
    void tap();  // as if the user clicked the card (tests)
    // The title as drawn: at most two lines, the second cut with an ellipsis when longer.
    QStringList titleLines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRectF card() const;
    int placeActions(int width, bool apply) const;  // height of the wrapped action rows
    QStringList layTitleLines(int width) const;
    mutable QHash<int, QStringList> m_titleLinesAt;  // titleLines by width
    double noteRoom() const;  // the width the note takes from the title, gap included
    void describe();
    QString m_title, m_subtitle, m_note;
    std::function<void()> m_onTap;
    QList<QWidget*> m_actions;
    InkRipple* m_ripple;
};

enum class PlumIcon { Edit, Delete };

// Small white circle (30 px) with a pencil or waste-bin symbol, and a tooltip, which is also its
// name for screen readers.
class PlumIconButton : public PlumPressable {
    Q_OBJECT
public:
    PlumIconButton(PlumIcon icon, std::function<void()> onPressed, const QString& tooltip, QWidget* parent = nullptr);
    PlumIcon icon() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QRectF circle() const;
    PlumIcon m_icon;
    std::function<void()> m_onPressed;
    InkRipple* m_ripple;
};

// A centred line of text standing in for an empty list.
class PlumMessage : public QWidget {
    Q_OBJECT
public:
    explicit PlumMessage(const QString& text, QWidget* parent = nullptr);
    QString text() const;

private:
    QString m_text;
    QLabel* m_label;
};
} // namespace plumleaf
