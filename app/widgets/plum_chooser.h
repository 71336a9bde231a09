#pragma once
#include <QComboBox>

namespace plumleaf {
// The drop-down chooser: a field with a drop-down arrow, named for screen readers by its label
// (not by the entry it shows). The wheel turns it only once it has the focus, so scrolling the
// list past it never changes a choice.
class PlumChooser : public QComboBox {
    Q_OBJECT
public:
    explicit PlumChooser(const QString& label, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};
} // namespace plumleaf
