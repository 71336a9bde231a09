#pragma once
#include "services/copy_ticket.h"
#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QTimer;

namespace plumleaf {
class PlumButton;

// Watches a media copy from over the window that holds `context`. While it lives, input to that
// window is held (Esc cancels the copy). Once the copy has run for half a second by the clock, a
// card shows the title "Adding to the page", the file's name, a bar, the percent and "Cancel".
// Whoever started the copy deletes it when the copy has ended.
class PlumProgress : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kShowAfterMs = 500;
    using Clock = std::function<qint64()>;  // milliseconds since any fixed moment

    PlumProgress(QWidget* context, const QString& fileName, CopyTicketPtr ticket);
    ~PlumProgress() override;

    bool cardShown() const { return m_cardShown; }
    QWidget* card() const { return m_card; }
    QProgressBar* bar() const { return m_bar; }
    QString shownName() const;    // as drawn: elided in the middle when too wide
    QString percentText() const;  // "42 %"
    PlumButton* cancelButton() const { return m_cancel; }

    // The clock the watches read; empty for the steady clock (tests move time themselves).
    static void setClockForTesting(Clock clock);

signals:
    void cancelled();  // by "Cancel" or Esc; the card goes at once, the copy stops soon after

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tick();
    void showCard();
    void cancel();
    void placeCard();
    void showName();

    CopyTicketPtr m_ticket;
    QString m_fileName;
    qint64 m_started;
    bool m_cardShown = false;
    bool m_cancelled = false;
    QPointer<QWidget> m_opener;
    QWidget* m_card;
    QLabel* m_name;
    QProgressBar* m_bar;
    QLabel* m_percent;
    PlumButton* m_cancel;
    QTimer* m_timer;
};
} // namespace plumleaf
