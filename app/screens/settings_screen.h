#pragma once
#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QWidget>

class QComboBox;
class QLabel;
class QSlider;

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

// Every user setting: save location, audio quality, volume, text size, delete confirmation.
// Shows PlumSettings as it is now and redraws whenever it notifies.
class SettingsScreen : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreen(QWidget* parent = nullptr);

    QCoro::Task<void> _chooseFolder();

    QLabel* locationLabel() const { return m_location; }
    PlumButton* chooseFolderButton() const { return m_choose; }
    PlumButton* deviceOnlyButton() const { return m_deviceOnly; }
    QComboBox* qualityChooser() const { return m_quality; }
    QSlider* volumeSlider() const { return m_volume; }
    QSlider* textSizeSlider() const { return m_textSize; }
    PlumSwitch* confirmSwitch() const { return m_confirm; }
    PlumButton* aboutButton() const { return m_about; }

    // Slider positions are 0..kSliderSteps across the setting's range.
    static constexpr int kSliderSteps = 1000;

private:
    void _refresh();
    QCoro::Task<void> _useDeviceStorageOnly();
    QCoro::Task<void> _setQuality(int index);
    QCoro::Task<void> _setConfirm(bool on);
    void _sliderChanged(QSlider* slider, int position);

    QLabel* m_location;
    PlumButton* m_choose;
    QWidget* m_deviceOnlyGap;
    PlumButton* m_deviceOnly;
    QComboBox* m_quality;
    QSlider* m_volume;
    QSlider* m_textSize;
    PlumSwitch* m_confirm;
    PlumButton* m_about;
    bool m_refreshing = false;
};
} // namespace plumleaf
