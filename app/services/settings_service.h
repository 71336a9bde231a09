#pragma once
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <optional>

namespace plumleaf {
// The one settings object. Assigning a field neither notifies nor stores; load(), save(),
// setTextSize() and setVolume() emit changed() (synchronously, on the caller's thread).
class PlumSettings : public QObject {
    Q_OBJECT
public:
    static PlumSettings& instance();

    QString saveLocation;
    QString audioQuality = QStringLiteral("high");  // "standard", "high" or "studio"
    double volume = 1.0;
    double textSize = 18.0;
    bool confirmDeletes = true;
    // Dictionary of the spell checker ("en_US"); empty turns checking off.
    QString spellLanguage = QStringLiteral("en_US");

    QCoro::Task<void> load();
    QCoro::Task<void> save();
    void setTextSize(double value);
    void setVolume(double value);
    QCoro::Task<void> _mirrorLocation();

    // The settings JSON text of the current values: compact, six keys in fixed order, 18.0 form.
    QString toJsonText() const;
    // Back to the defaults (tests).
    void resetForTesting();
    // What the last load() had to do about an unreadable settings text, in words for the user;
    // empty when it was read (or absent).
    QString loadNotice() const { return m_loadNotice; }
    // True while the stored settings could not be read (the store was held by another program):
    // the defaults are in use, save() writes nothing, and reading is tried again every few seconds.
    bool unread() const { return m_unread; }

signals:
    void changed();

private:
    PlumSettings() = default;
    QCoro::Task<void> apply(QString stored);
    void scheduleRetry();
    QCoro::Task<void> retryLoad();
    static constexpr int kRetryMs = 3000;
    QString m_loadNotice;
    bool m_unread = false;
    int m_generation = 0;  // a retry scheduled before resetForTesting() does nothing
    std::optional<QCoro::Task<void>> m_retry;
};
} // namespace plumleaf
