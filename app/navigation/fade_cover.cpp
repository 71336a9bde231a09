#include "navigation/fade_cover.h"

#include <QPainter>
#include <algorithm>

namespace plumleaf {
FadeCover::FadeCover(QWidget* stack, QPixmap under, QPixmap moving, Direction direction, int durationMs)
    : QWidget(stack), m_under(std::move(under)), m_moving(std::move(moving)), m_direction(direction),
      m_durationMs(std::max(1, durationMs))
{
    setAttribute(Qt::WA_OpaquePaintEvent);  // the screens beneath are not painted while it lies over them
    setFocusPolicy(Qt::NoFocus);
    setGeometry(stack->rect());
    m_ticker.setTimerType(Qt::PreciseTimer);
    m_ticker.setInterval(16);
    connect(&m_ticker, &QTimer::timeout, this, &FadeCover::tick);
    m_ticker.start();
    show();
    raise();
}

double FadeCover::opacity() const
{
    return m_direction == Direction::In ? m_progress : 1.0 - m_progress;
}

void FadeCover::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, m_under);
    p.setOpacity(opacity());
    p.drawPixmap(0, 0, m_moving);
    p.end();
    if (m_shown < 0)
        m_clock.start();
    m_shown = m_progress;
    emit framePainted(opacity());
    if (m_shown >= 1.0)
        QTimer::singleShot(0, this, &FadeCover::finish);  // after this frame has reached the screen
}

void FadeCover::tick()
{
    if (m_shown < 0 || m_progress >= 1.0)
        return;  // the first frame has not been painted yet, or the last one is on its way
    const double byClock = double(m_clock.elapsed()) / m_durationMs;
    const double next = std::min({1.0, byClock, m_shown + maxStepPerFrame});
    if (next > m_progress) {
        m_progress = next;
        update();
    }
}

void FadeCover::finish()
{
    if (m_done)
        return;
    m_done = true;
    m_ticker.stop();
    m_progress = 1.0;
    emit finished();
}
} // namespace plumleaf
