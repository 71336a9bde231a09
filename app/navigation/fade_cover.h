#pragma once
#include <QElapsedTimer>
#include <QPixmap>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace plumleaf {
// One fade between two screens, drawn as two pictures taken once: the screen beneath and the
// screen that comes (or goes) over it at a changing opacity. The cover is opaque and lies over the
// whole stack, so no live screen is painted while it runs and every frame costs two blits.
//
// The clock starts at the first frame the cover has painted, so building and first painting the
// new screen, however long they take, never eat into the fade. On a busy machine a frame may come
// late: the fade then never advances more than a tenth of its way per painted frame, so it is
// seen whole, only slower.
class FadeCover : public QWidget {
    Q_OBJECT
public:
    enum class Direction { In, Out };
    // `under`: the screen beneath; `moving`: the screen fading in or out, both at the cover's size.
    FadeCover(QWidget* stack, QPixmap under, QPixmap moving, Direction direction, int durationMs);

    // The opacity of the moving screen now (what the next frame paints).
    double opacity() const;
    // Jumps to the end at once; finished() follows.
    void finish();

    static constexpr double maxStepPerFrame = 0.1;

signals:
    // After every frame painted, with the moving screen's opacity in it.
    void framePainted(double opacity);
    // Once, after the last frame, or when finish() was called.
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();

    QPixmap m_under, m_moving;
    Direction m_direction;
    int m_durationMs;
    double m_progress = 0;       // of the frame to paint next
    double m_shown = -1;         // of the last frame painted; -1 before the first
    bool m_done = false;
    QElapsedTimer m_clock;       // started by the first painted frame
    QTimer m_ticker;
};
} // namespace plumleaf
