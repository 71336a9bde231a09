// The Settings screen: labels, the save-location buttons, sliders stored once per drag, the chooser.
#include "screens/about_screen.h"
#include "screens/settings_screen.h"
#include "shell_test_kit.h"
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QUrl>
#include <QWheelEvent>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {
// Works the Settings screen's controls and compares up to three places after each action: the
// widget, the PlumSettings singleton and the JSON stored under "plumleaf_settings". Memory changes
// at once while storing may lag, so stored values are mostly polled through storedField. This text
// is what the location label shows while the save location is empty.
const QString kNoFolder = QStringLiteral("Books are kept in the app. Choose a folder to also store a library copy.");

// An empty optional means nothing was stored under the key yet, which the slider test uses to show
// that no write took place.
std::optional<QString> storedSettings()
{
    return PreferencesStore::getNow(QStringLiteral("plumleaf_settings"));
}

// The stored value of one key of the settings JSON, or an empty string.
QString storedField(const char* key)
{
    const auto text = storedSettings();
    if (!text)
        return {};
    const auto json = nlohmann::ordered_json::parse(text->toStdString());
    // The result is JSON text, so strings keep their quotes: studio reads as "studio" with them,
    // and false as false. A key the JSON lacks makes at() throw.
    return QString::fromStdString(json.at(key).dump());
}
} // namespace

TEST(ShellSettings, LocationLabelTexts)
{
    // A "browser:" prefix is cut off only at the very start of the location. In the third case it
    // stands inside a path, so the whole path is shown unchanged.
    EXPECT_EQ(_locationLabel(QString()), kNoFolder);
    EXPECT_EQ(_locationLabel(QStringLiteral("browser:My Drive/Books")), QStringLiteral("My Drive/Books"));
    EXPECT_EQ(_locationLabel(QStringLiteral("/home/a/browser:x")), QStringLiteral("/home/a/browser:x"));
}

TEST(ShellSettings, ChoosingAFolderShowsItAndOffersDeviceStorageOnly)
{
    Sandbox box;
    auto* screen = new SettingsScreen;
    Stage stage(screen);
    EXPECT_EQ(screen->locationLabel()->text(), kNoFolder);
    // isVisibleTo() leaves the state of anything above the screen out, so only the button's own
    // hiding within the screen counts.
    EXPECT_FALSE(screen->deviceOnlyButton()->isVisibleTo(screen));

    // Cancelled picker: a message, nothing changes.
    QCoro::waitFor(screen->_chooseFolder());
    EXPECT_EQ(currentPlumMessage(), QStringLiteral("No folder was selected."));
    EXPECT_TRUE(PlumSettings::instance().saveLocation.isEmpty());

    const QString folder = box.dir.filePath(QStringLiteral("Copies"));
    QDir().mkpath(folder);
    // The first call had no queued answer and came out as a cancelled picker; this queues one
    // folder for the next call.
    box.platform->folderAnswers.push_back(QUrl::fromLocalFile(folder));
    // Drops the message of the cancelled attempt, so the one read below belongs to the second
    // call.
    clearPlumMessagesForTesting();
    // waitFor() returns once the coroutine has ended, so the setting, label, message, library copy
    // and stored value are all read without polling.
    QCoro::waitFor(screen->_chooseFolder());
    EXPECT_EQ(PlumSettings::instance().saveLocation, folder);
    EXPECT_EQ(screen->locationLabel()->text(), folder);
    EXPECT_TRUE(screen->deviceOnlyButton()->isVisibleTo(screen));
    EXPECT_EQ(currentPlumMessage(), QStringLiteral("Library saved in ") + folder + QStringLiteral("."));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/plumleaf_books.json")));
    // The expected text is quoted and escaped by the same JSON library as the stored one, so
    // special characters in the temporary path cannot make the two differ.
    EXPECT_EQ(storedField("saveLocation"), QString::fromStdString(nlohmann::json(folder.toStdString()).dump()));

    screen->deviceOnlyButton()->click();
    // The screen redraws when the settings notify, after they were stored.
    ASSERT_TRUE(waitUntil([&] { return screen->locationLabel()->text() == kNoFolder; }));
    // Two quote characters are a stored empty string. An empty result from storedField would mean
    // that nothing was stored at all.
    EXPECT_EQ(storedField("saveLocation"), QStringLiteral("\"\""));
    EXPECT_FALSE(screen->deviceOnlyButton()->isVisibleTo(screen));
}

TEST(ShellSettings, SlidersShowHeldValuesAndStoreOnlyWhenADragEnds)
{
    Sandbox box;
    // Both values lie outside what the sliders can show, 1.7 above the top and 10 below the
    // bottom, and they are set before the screen is built so that it has to cope with them as it
    // opens.
    PlumSettings::instance().volume = 1.7;
    PlumSettings::instance().textSize = 10;
    auto* screen = new SettingsScreen;
    Stage stage(screen);
    QSlider* volume = screen->volumeSlider();
    QSlider* text = screen->textSizeSlider();
    EXPECT_EQ(volume->value(), volume->maximum());
    EXPECT_EQ(text->value(), text->minimum());
    // Showing does not change the stored-to-be values.
    EXPECT_DOUBLE_EQ(PlumSettings::instance().volume, 1.7);
    EXPECT_DOUBLE_EQ(PlumSettings::instance().textSize, 10);
    EXPECT_FALSE(storedSettings().has_value());

    int notified = 0;
    QObject::connect(&PlumSettings::instance(), &PlumSettings::changed, screen, [&] { ++notified; });
    // Holding the slider down turns the position changes below into one drag. Three different
    // positions give three notifications, and position 500 stands for volume 0.5.
    volume->setSliderDown(true);
    for (int pos : {100, 300, 500})
        volume->setSliderPosition(pos);
    EXPECT_EQ(notified, 3);                       // every move sets and notifies...
    EXPECT_FALSE(storedSettings().has_value());   // ...but nothing is stored during the drag (the read
                                                  // comes after any write started before it)
    EXPECT_DOUBLE_EQ(PlumSettings::instance().volume, 0.5);
    volume->setSliderDown(false);                 // the drag ends
    ASSERT_TRUE(waitUntil([] { return storedField("volume") == QStringLiteral("0.5"); }));

    text->setSliderDown(true);
    text->setSliderPosition(text->maximum() / 2);
    text->setSliderDown(false);
    // Storing the text size must leave the volume from the earlier drag as it was.
    EXPECT_DOUBLE_EQ(PlumSettings::instance().volume, 0.5);
    EXPECT_DOUBLE_EQ(PlumSettings::instance().textSize, 21.0);
    // The JSON library writes a whole-numbered double with its decimal, hence 21.0 and not 21.
    ASSERT_TRUE(waitUntil([] { return storedField("textSize") == QStringLiteral("21.0"); }));
}

TEST(ShellSettings, QualityChooserAndConfirmSwitch)
{
    Sandbox box;
    PlumSettings::instance().audioQuality = QStringLiteral("lossless");
    auto* screen = new SettingsScreen;
    Stage stage(screen);
    QComboBox* chooser = screen->qualityChooser();
    EXPECT_EQ(chooser->currentIndex(), -1);  // an unknown stored value selects nothing
    EXPECT_EQ(chooser->count(), 3);
    EXPECT_EQ(chooser->itemText(2), QStringLiteral("Studio"));

    // Scrolling the list past the chooser does not turn it.
    QWheelEvent wheel(QPointF(5, 5), chooser->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent straight to the chooser, one notch down, which would normally step a combo box to its
    // next entry, here from -1 to 0.
    QApplication::sendEvent(chooser, &wheel);
    EXPECT_EQ(chooser->currentIndex(), -1);
    EXPECT_EQ(PlumSettings::instance().audioQuality, QStringLiteral("lossless"));

    // Emitting activated stands for a user's pick but does not move the index itself. The index
    // reaches 2 only when the screen takes the choice in and redraws.
    emit chooser->activated(2);
    ASSERT_TRUE(waitUntil([&] { return chooser->currentIndex() == 2; }));
    EXPECT_EQ(storedField("audioQuality"), QStringLiteral("\"studio\""));

    EXPECT_TRUE(screen->confirmSwitch()->isChecked());
    screen->confirmSwitch()->click();
    // The switch changes the setting in memory during the click, so this needs no wait, unlike the
    // stored value.
    EXPECT_FALSE(PlumSettings::instance().confirmDeletes);
    ASSERT_TRUE(waitUntil([] { return storedField("confirmDeletes") == QStringLiteral("false"); }));
}

TEST(ShellSettings, AboutOpensWithThePageTransitionAndShowsItsTexts)
{
    Sandbox box;
    auto* screen = new SettingsScreen;
    Stage stage(screen);
    screen->aboutButton()->click();
    stage.stack->finishTransitions();
    auto* about = qobject_cast<AboutScreen*>(stage.stack->top());
    ASSERT_NE(about, nullptr);
    QStringList texts;
    for (QLabel* l : about->findChildren<QLabel*>())
        texts.append(l->text());
    // The list is searched for whole label texts, so a label that merely contains one of these
    // would not count.
    for (const char* t : {"Plumleaf", "Where stories aren't just told. They come to life.", "Developed by Halvern",
                          "Publisher: Halvern", "Version 1.0.0"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
    buttonLabelled(about, QStringLiteral("Back"))->click();
    stage.stack->finishTransitions();
    // The same screen object has to come back, not a newly built one.
    EXPECT_EQ(stage.stack->top(), screen);
}
