#pragma once
#include <QWidget>

namespace plumleaf {
class PlumButton;

// The menu: "Create Book", "My Books" and "Settings" in the home picture's content area, as a
// centred column that is scaled down as a whole when the area is too short for it.
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget* parent = nullptr);
    QList<PlumButton*> buttons() const;
    double columnScale() const;  // 1 when the column fits (tests)

    // A start-up notice (stored data that could not be read, ...): every home screen shows it
    // over the foot of the picture until the writer dismisses it.
    static void setStartupNotice(const QString& text);
    static QString startupNotice();
    QWidget* noticePanel() const;  // the panel on screen, or nullptr (tests)

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _open(QWidget* screen);
    void placeNotice();
    class Column;
    Column* m_column;
    QWidget* m_notice = nullptr;
};
} // namespace plumleaf
