#pragma once
#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QWidget>

#include "widgets/plum_chooser.h"
#include "widgets/plum_slider.h"

class QLabel;

namespace plumleaf {
class PlumButton;

// The text shown for a save location: an explanation when there is none, the part after
// "browser:" for such a location, the location itself otherwise.
QString _locationLabel(const QString& location);

// An on/off switch in the theme's colours.
class PlumSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit PlumSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// Every user setting: save location, audio quality, volume, text size, spelling, delete confirmation.
// Shows PlumSettings as it is now and redraws whenever it notifies.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget* parent = nullptr);

    QCoro::Task<void> _chooseFolder();

    QLabel* locationLabel() const { return m_location; }
    PlumButton* chooseFolderButton() const { return m_choose; }
    PlumButton* deviceOnlyButton() const { return m_deviceOnly; }
    PlumChooser* qualityChooser() const { return m_quality; }
    PlumSlider* volumeSlider() const { return m_volume; }
    PlumSlider* textSizeSlider() const { return m_textSize; }
    PlumChooser* spellingChooser() const { return m_spelling; }
    PlumSwitch* confirmSwitch() const { return m_confirm; }
    PlumButton* aboutButton() const { return m_about; }

private:
    void _refresh();
    QCoro::Task<void> _useDeviceStorageOnly();
    QCoro::Task<void> _setQuality(int index);
    QCoro::Task<void> _setConfirm(bool on);
    QCoro::Task<void> _setSpelling(int index);
    void _sliderChanged(PlumSlider* slider, int position);

    QLabel* m_location;
    PlumButton* m_choose;
    QWidget* m_deviceOnlyGap;
    PlumButton* m_deviceOnly;
    PlumChooser* m_quality;
    PlumSlider* m_volume;
    PlumSlider* m_textSize;
    PlumChooser* m_spelling;
    PlumSwitch* m_confirm;
    PlumButton* m_about;
    bool m_refreshing = false;
};
} // namespace plumleaf
