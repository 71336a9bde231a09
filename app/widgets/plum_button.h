#pragma once
#include <QWidget>
#include <functional>

namespace plumleaf {
// White rounded (radius 28) button with elevation 3 and ripple; the Cinzel label stays on one line
// and is scaled down when it is wider than the room.
class PlumButton : public QWidget {
    Q_OBJECT
public:
    PlumButton(const QString& label, std::function<void()> onPressed, bool expand, double fontSize,
               double verticalPadding, QWidget* parent = nullptr);
    QString label() const;
    void setLabel(const QString& label);
    // A disabled button ignores clicks (onPressed unset in the spec's words).
    void setOnPressed(std::function<void()> onPressed);
    void click();  // as if the user clicked it (tests)
signals:
    void pressed();
};

// One clickable row for a book, chapter or page.
class PlumEntry : public QWidget {
    Q_OBJECT
public:
    PlumEntry(const QString& title, const QString& subtitle, std::function<void()> onTap,
              const QList<QWidget*>& actions = {}, QWidget* parent = nullptr);
    QString title() const;
    QString subtitle() const;
    QList<QWidget*> actions() const;
    void tap();  // as if the user clicked the card (tests)
};

enum class PlumIcon { Edit, Delete };

// Small white circle (30 px) with a pencil or waste-bin symbol, and a tooltip.
class PlumIconButton : public QWidget {
    Q_OBJECT
public:
    PlumIconButton(PlumIcon icon, std::function<void()> onPressed, const QString& tooltip, QWidget* parent = nullptr);
    PlumIcon icon() const;
    void click();
};

// A centred line of text standing in for an empty list.
class PlumMessage : public QWidget {
    Q_OBJECT
public:
    explicit PlumMessage(const QString& text, QWidget* parent = nullptr);
    QString text() const;
};
} // namespace plumleaf
