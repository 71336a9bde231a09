#pragma once
#include <QWidget>

namespace plumleaf {
// The card of an in-window dialog: parchment with rounded corners, a dialog for screen readers;
// Tab cycles inside it, never to the screen beneath.
class DialogCard : public QWidget {
    Q_OBJECT
public:
    explicit DialogCard(QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
    bool focusNextPrevChild(bool next) override;
};
} // namespace plumleaf
