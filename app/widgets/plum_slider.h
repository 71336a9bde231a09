#pragma once
#include <QSlider>

namespace plumleaf {
// A horizontal slider over a range of real values (volume 0 to 1, text size 14 to 28), with
// `steps` positions between the ends so a drag is all but stepless. Screen readers get the real
// value in the unit the user knows (`shownFactor` times the value, in `unit`: "50 %", "18 px").
class PlumSlider : public QSlider {
    Q_OBJECT
public:
    PlumSlider(const QString& name, double low, double high, int steps, double shownFactor, const QString& unit,
               QWidget* parent = nullptr);

    double low() const { return m_low; }
    double high() const { return m_high; }
    // The real value at a position, and the position that shows a value (held to the ends).
    double valueAt(int position) const;
    int positionOf(double value) const;
    // The value as the user reads it, and as text with its unit.
    double shownValue() const;
    double shownFactor() const { return m_factor; }
    QString shownText() const;
    QString unit() const { return m_unit; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    double m_low, m_high, m_factor;
    QString m_unit;
};
} // namespace plumleaf
