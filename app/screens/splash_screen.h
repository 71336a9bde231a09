#pragma once
#include <QWidget>

class QVariantAnimation;

namespace plumleaf {
class FullArt;

// The first screen: the splash picture fades in over 900 ms (ease-in); five seconds after it was
// first shown it replaces itself by the home screen, if it is still on the stack.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit SplashScreen(QWidget* parent = nullptr);
    ~SplashScreen() override;
    double artOpacity() const;  // the picture's opacity now (tests)

protected:
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void _openMenu();
    FullArt* m_art;
    QVariantAnimation* m_fade = nullptr;
    bool m_started = false;
};
} // namespace plumleaf
