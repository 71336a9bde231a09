#pragma once
#include <QWidget>

namespace plumleaf {
// The name, motto, maker and version, over the settings picture.
class AboutScreen : public QWidget {
    Q_OBJECT
public:
    explicit AboutScreen(QWidget* parent = nullptr);
};
} // namespace plumleaf
