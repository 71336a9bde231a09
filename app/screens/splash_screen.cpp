/*
 * Shows the splash picture and then hands over to the home screen. The constructor makes the
 * picture fully transparent, and the first show event starts both the fade and a separate timer,
 * so the change of screen does not wait for the fade to finish. When the timer ends, _openMenu()
 * checks the screen stack before replacing anything.
 */
#include "screens/splash_screen.h"

#include "navigation/plum_route.h"
#include "screens/home_screen.h"
#include "theme/plum_theme.h"
#include "widgets/art_backdrop.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace plumleaf {
SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent), m_art(new FullArt(Backdrops::splash, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_art);
    auto* effect = new QGraphicsOpacityEffect(m_art);
    effect->setOpacity(0.0);
    m_art->setGraphicsEffect(effect);
}

SplashScreen::~SplashScreen() = default;

double SplashScreen::artOpacity() const
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_art->graphicsEffect());
    // The effect is removed once the fade ends, and no effect means fully opaque.
    return effect ? effect->opacity() : 1.0;
}

void SplashScreen::showEvent(QShowEvent*)
{
    if (m_started)
        return;
    // Later show events return above, so hiding and showing the screen restarts neither fade nor
    // timer.
    m_started = true;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_art->graphicsEffect());
    m_fade = new QVariantAnimation(this);  // owned by the screen: disposed with it
    m_fade->setDuration(900);
    m_fade->setStartValue(0.0);
    m_fade->setEndValue(1.0);
    // The standard ease-in: a cubic through (0.42, 0) and (1, 1).
    QEasingCurve easeIn(QEasingCurve::BezierSpline);
    // The curve starts slowly: at 450 ms, half the time, the opacity is only about 0.32.
    easeIn.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(1.0, 1.0), QPointF(1.0, 1.0));
    m_fade->setEasingCurve(easeIn);
    connect(m_fade, &QVariantAnimation::valueChanged, this, [effect](const QVariant& v) { effect->setOpacity(v.toDouble()); });
    connect(m_fade, &QVariantAnimation::finished, this, [this] {
        // Fully shown: drawing without the effect is cheaper.
        m_art->setGraphicsEffect(nullptr);
    });
    // finished comes after the last valueChanged, so the captured effect is no longer used when
    // setGraphicsEffect(nullptr) deletes it.
    m_fade->start();
    // The timer is not tied to the screen's life: its end only checks whether the screen is there.
    QPointer<SplashScreen> self(this);
    QTimer::singleShot(5000, qApp, [self] {
        if (self)
            self->_openMenu();
    });
}

void SplashScreen::_openMenu()
{
    PlumScreenStack* stack = PlumScreenStack::of(this);
    // A screen that exists but has left the stack must not bring up the home screen.
    if (!stack || !stack->screens().contains(this))
        return;
    PlumRoute::replace(this, new HomeScreen);
}

void SplashScreen::paintEvent(QPaintEvent*)
{
    // This colour shows through while the picture is still partly transparent.
    QPainter p(this);
    p.fillRect(rect(), PlumColors::background);
}
} // namespace plumleaf
