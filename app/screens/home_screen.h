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

private:
    void _open(QWidget* screen);
    class Column;
    Column* m_column;
};
} // namespace plumleaf
