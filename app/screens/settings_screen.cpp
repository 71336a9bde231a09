/*
 * Builds the page of user settings and keeps its controls in step with PlumSettings in both
 * directions. _refresh() copies the current values into the widgets, once at construction and
 * again on each signal from PlumSettings or SpellService; the handlers write a user's change into
 * PlumSettings and then save it. m_refreshing keeps the two directions apart, because filling a
 * slider also emits its change signal. Choosing a folder takes the longest path: it waits for the
 * choice, the settings and a renewed library save, and the screen may be closed during those
 * waits.
 */
#include "screens/settings_screen.h"

#include "navigation/plum_route.h"
#include "screens/about_screen.h"
#include "document/library_document.h"
#include "services/local_files_io.h"
#include "services/preferences_store.h"
#include "services/settings_service.h"
#include "services/spell_checker.h"
#include "services/store_keys.h"
#include "theme/plum_theme.h"
#include "widgets/art_backdrop.h"
#include "widgets/message_line.h"
#include "widgets/plum_button.h"
#include "widgets/plum_chooser.h"
#include "widgets/plum_slider.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QSlider>
#include <cmath>

namespace plumleaf {
QString _locationLabel(const QString& location)
{
    if (location.isEmpty())
        return QStringLiteral("Books are kept in the app. Choose a folder to also store a library copy.");
    // The prefix is 8 characters long, so mid(8) keeps what follows it: "browser:Books" is shown
    // as "Books".
    if (location.startsWith(QLatin1String("browser:")))
        return location.mid(8);
    return location;
}

// ---------------------------------------------------------------------------------------------
PlumSwitch::PlumSwitch(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // The switch takes the focus from the Tab key but not from a click, so a mouse click does not
    // bring up the focus ring drawn in paintEvent().
    setFocusPolicy(Qt::TabFocus);
}

QSize PlumSwitch::sizeHint() const { return QSize(52, 32); }

void PlumSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The track keeps the size given by sizeHint(), at the left edge and centred vertically if the
    // widget is taller. The inset of 1 leaves room for the 2-wide outline: at height 32 the track
    // runs from 1 to 51 across and from 1 to 31 down.
    const QRectF track = QRectF(0, 0, 52, 32).translated(0, (height() - 32) / 2.0).adjusted(1, 1, -1, -1);
    const bool on = isChecked();
    p.setPen(on ? Qt::NoPen : QPen(PlumColors::seed, 2));
    p.setBrush(on ? PlumColors::seed.darker(115) : QColor(0xF1, 0xE3, 0xC8));
    p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    // The knob grows as well as moves. On, its centre is at 51 - 16 = 35 and it covers 23 to 47;
    // off, the centre is at 1 + 16 = 17 and it covers 9 to 25.
    const double r = on ? 12 : 8;
    const QPointF c(on ? track.right() - 16 : track.left() + 16, track.center().y());
    p.setPen(Qt::NoPen);
    p.setBrush(on ? QColor(Qt::white) : PlumColors::seed);
    p.drawEllipse(c, r, r);
    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(PlumColors::ink, 2.0));
        p.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
    }
}

// ---------------------------------------------------------------------------------------------
namespace {
QLabel* heading(const QString& text, double size)
{
    auto* label = new QLabel(text);
    label->setFont(plumTitle(size));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, PlumColors::ink);
    label->setPalette(pal);
    return label;
}

struct Quality {
    const char* shown;
    const char* stored;
};
// The order here is also the order of the chooser's entries: _setQuality() uses the entry's index
// to look up the stored word in this table.
constexpr Quality kQualities[] = {{"Standard", "standard"}, {"High", "high"}, {"Studio", "studio"}};

} // namespace

SettingsScreen::SettingsScreen(QWidget* parent) : QWidget(parent)
{
    auto* list = new ParchmentList;
    list->addLeftAligned(new PlumButton(QStringLiteral("Back"), [this] { PlumRoute::pop(this); }, false, 15, 8));
    list->addGap(8);
    list->addRow(heading(QStringLiteral("Save Location"), 18));
    list->addGap(4);
    m_location = new QLabel;
    m_location->setObjectName(QStringLiteral("locationLabel"));
    m_location->setFont(plumBody(14));
    m_location->setWordWrap(true);
    m_location->setTextFormat(Qt::PlainText);
    m_location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    list->addRow(m_location);
    list->addGap(8);
    m_choose = new PlumButton(QStringLiteral("Choose Folder"), [this] { _chooseFolder(); }, true, 15, 8);
    list->addRow(m_choose);
    // The gap is kept in a member so that _refresh() can hide it together with the button below;
    // otherwise an empty space would stay behind.
    m_deviceOnlyGap = list->addGap(8);
    m_deviceOnly = new PlumButton(QStringLiteral("Use Device Storage Only"), [this] { _useDeviceStorageOnly(); }, true, 15, 8);
    list->addRow(m_deviceOnly);
    list->addGap(16);

    list->addRow(heading(QStringLiteral("Audio Playback Quality"), 18));
    m_quality = new PlumChooser(QStringLiteral("Audio Playback Quality"));
    m_quality->setFont(plumBody(16));
    for (const Quality& q : kQualities)
        m_quality->addItem(QString::fromLatin1(q.shown), QString::fromLatin1(q.stored));
    // activated is emitted for a user's choice only, so setCurrentIndex() in _refresh() does not
    // come back here as a change to save.
    connect(m_quality, &QComboBox::activated, this, [this](int index) { _setQuality(index); });
    list->addRow(m_quality);
    list->addGap(8);

    // Volume in hundredths (keys move it by 1 %), text size in hundredths of a pixel (keys: 1 px).
    list->addRow(heading(QStringLiteral("Audio Playback Volume"), 18));
    m_volume = new PlumSlider(QStringLiteral("Audio Playback Volume"), 0.0, 1.0, 1000, 100.0, QStringLiteral("%"));
    m_volume->setSingleStep(10);
    // A page step is 100 of the 1000 positions, a tenth of the volume range; for the text size
    // below it is 200 of 1400, which is 2 px.
    m_volume->setPageStep(100);
    list->addRow(m_volume);
    list->addRow(heading(QStringLiteral("Text Size"), 18));
    m_textSize = new PlumSlider(QStringLiteral("Text Size"), 14.0, 28.0, 1400, 1.0, QStringLiteral("px"));
    m_textSize->setSingleStep(100);
    m_textSize->setPageStep(200);
    list->addRow(m_textSize);
    for (PlumSlider* s : {m_volume, m_textSize}) {
        // Both sliders share one handler, which tells them apart by the captured pointer.
        connect(s, &QSlider::valueChanged, this, [this, s](int position) { _sliderChanged(s, position); });
        // The end of a drag stores the value once; the moves before only set and notify.
        connect(s, &QSlider::sliderReleased, this, [] { PlumSettings::instance().save(); });
    }

    // The spell checker's language, from the dictionaries found, or no checking.
    list->addGap(8);
    list->addRow(heading(QStringLiteral("Spelling"), 18));
    m_spelling = new PlumChooser(QStringLiteral("Spelling"));
    m_spelling->setObjectName(QStringLiteral("spellingChooser"));
    m_spelling->setFont(plumBody(16));
    connect(m_spelling, &QComboBox::activated, this, [this](int index) { _setSpelling(index); });
    // The dictionaries can change while the screen is open, so the list of languages is compared
    // again on this signal.
    connect(&SpellService::instance(), &SpellService::reset, this, &SettingsScreen::_refresh);
    list->addRow(m_spelling);
    list->addGap(8);

    auto* switchRow = new QWidget;
    auto* rowLayout = new QHBoxLayout(switchRow);
    rowLayout->setContentsMargins(0, 4, 0, 4);
    rowLayout->addWidget(heading(QStringLiteral("Confirm before delete"), 16), 1);
    m_confirm = new PlumSwitch;
    m_confirm->setAccessibleName(QStringLiteral("Confirm before delete"));
    // clicked, unlike toggled, is not emitted by setChecked(), so _refresh() can set the switch
    // without starting a save.
    connect(m_confirm, &QAbstractButton::clicked, this, [this](bool on) { _setConfirm(on); });
    rowLayout->addWidget(m_confirm);
    list->addRow(switchRow);
    list->addGap(8);
    m_about = new PlumButton(QStringLiteral("About"), [this] { PlumRoute::standard(this, new AboutScreen); }, true, 15, 8);
    list->addRow(m_about);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ArtBackdrop(Backdrops::settings, list));

    connect(&PlumSettings::instance(), &PlumSettings::changed, this, &SettingsScreen::_refresh);
    // The widget pointers have no default values and _refresh() uses nearly all of them, so this
    // call has to come after the widgets are made.
    _refresh();
}

void SettingsScreen::_refresh()
{
    const PlumSettings& s = PlumSettings::instance();
    // From here until the flag is cleared, _sliderChanged() ignores the valueChanged signals that
    // setValue() causes. Without it, a stored value held to the end of a slider's range would be
    // written back as if the user had chosen it.
    m_refreshing = true;
    m_location->setText(_locationLabel(s.saveLocation));
    const bool hasLocation = !s.saveLocation.isEmpty();
    m_deviceOnlyGap->setVisible(hasLocation);
    m_deviceOnly->setVisible(hasLocation);
    // An unknown stored value selects nothing.
    m_quality->setCurrentIndex(m_quality->findData(s.audioQuality));
    // Showing a value never changes it: out-of-range values are only held to the ends here.
    if (!m_volume->isSliderDown())
        m_volume->setValue(m_volume->positionOf(s.volume));
    if (!m_textSize->isSliderDown())
        m_textSize->setValue(m_textSize->positionOf(s.textSize));
    m_confirm->setChecked(s.confirmDeletes);
    // The empty language comes first and becomes the "Off" entry; the found dictionaries follow in
    // the order the service gives them.
    QStringList languages{QString()};
    for (const Dictionary& d : SpellService::instance().dictionaries())
        languages << d.language;
    QStringList shown;
    for (int i = 0; i < m_spelling->count(); ++i)
        shown << m_spelling->itemData(i).toString();
    // The entries are rebuilt only if the languages or their order differ, so an ordinary refresh,
    // for instance after another setting changed, leaves the list as it is.
    if (shown != languages) {
        m_spelling->clear();
        for (const QString& language : languages)
            m_spelling->addItem(language.isEmpty() ? QStringLiteral("Off") : languageLabel(language), language);
    }
    // A language whose dictionary is not found here selects nothing.
    m_spelling->setCurrentIndex(m_spelling->findData(s.spellLanguage));
    m_refreshing = false;
}

// Turns a slider position into its setting. During a drag the value is only set, and the
// sliderReleased handler saves it at the end.
void SettingsScreen::_sliderChanged(PlumSlider* slider, int position)
{
    if (m_refreshing)
        return;
    PlumSettings& s = PlumSettings::instance();
    if (slider == m_volume)
        s.setVolume(slider->valueAt(position));
    else
        s.setTextSize(slider->valueAt(position));
    // A click on the track or a key press is a drag that ends at once.
    if (!slider->isSliderDown())
        s.save();
}

// The location is cleared before the first wait, so the change holds at once. No member is used
// after the wait, so the task does not depend on the screen still being there.
QCoro::Task<void> SettingsScreen::_useDeviceStorageOnly()
{
    PlumSettings::instance().saveLocation.clear();
    co_await PlumSettings::instance().save();
}

QCoro::Task<void> SettingsScreen::_setQuality(int index)
{
    // Accepts 0 to 2, the rows of kQualities; index 1 stores "high".
    if (index < 0 || index >= int(std::size(kQualities)))
        co_return;
    PlumSettings::instance().audioQuality = QString::fromLatin1(kQualities[index].stored);
    co_await PlumSettings::instance().save();
}

QCoro::Task<void> SettingsScreen::_setSpelling(int index)
{
    if (index < 0)
        co_return;
    // Takes the language from the entry's data, not from its label, so choosing "Off" stores an
    // empty language.
    PlumSettings::instance().spellLanguage = m_spelling->itemData(index).toString();
    co_await PlumSettings::instance().save();
}

QCoro::Task<void> SettingsScreen::_setConfirm(bool on)
{
    PlumSettings::instance().confirmDeletes = on;
    co_await PlumSettings::instance().save();
}

QCoro::Task<void> SettingsScreen::_chooseFolder()
{
    // The screen can be deleted while this coroutine is suspended; the pointer then becomes null,
    // and it is tested before the screen is used again.
    QPointer<SettingsScreen> self(this);
    const std::optional<QString> stored = co_await PreferencesStore::get(store_keys::books);
    // With nothing stored yet, the chooser is given an empty JSON array as the library text.
    const QString text = stored.value_or(QStringLiteral("[]"));
    std::optional<QString> path;
    try {
        path = co_await local_files_io::chooseLibraryFolder(text);
    } catch (...) {
        path.reset();  // a failed choice or copy counts as no folder
    }
    // If the screen was closed meanwhile, the save location stays as it was and no message is
    // shown.
    if (!self)
        co_return;
    // No value and an empty path both count as no folder and lead to the message at the end.
    if (path && !path->isEmpty()) {
        // The new location is set and saved before the library is saved again, so that save
        // already finds it in the settings.
        PlumSettings::instance().saveLocation = *path;
        co_await PlumSettings::instance().save();
        // The report decides the message: success names the folder as the location label shows it,
        // anything else gives the report's own description of the problem.
        const SaveReport report = co_await LibraryDocument::instance().saveAgain();
        if (self)
            showPlumMessage(self, report.ok() ? QStringLiteral("Library saved in ") + _locationLabel(*path) + QStringLiteral(".")
                                              : report.problem());
        co_return;
    }
    showPlumMessage(self, QStringLiteral("No folder was selected."));
}
} // namespace plumleaf
