// A keyboard user and a screen reader: Tab in reading order, Enter and Space on every clickable
// view, the focus ring, the focus coming back after a dialog or a screen closes, and what the
// accessibility tree says about buttons, fields, choosers and sliders.
#include "books_test_kit.h"
#include "main/my_app.h"
#include "screens/book_details_screen.h"
#include "screens/book_screen_parts.h"
#include "screens/my_books_screen.h"
#include "screens/settings_screen.h"
#include "screens/table_of_contents_screen.h"
#include "widgets/plum_chooser.h"
#include "widgets/plum_slider.h"
#include <QAccessible>
#include <QAccessibleValueInterface>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {
// Keys go where the toolkit sends them: to the view with the focus, else to the window.
void press(QWidget& window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClick(target, key, mods);
    settle();
}

QString nameOf(QWidget* w)
{
    if (!w)
        return QStringLiteral("<none>");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QStringLiteral("<no interface>");
}

QString focusedName() { return nameOf(QApplication::focusWidget()); }

// The names of the controls that Tab visits from the screen's start until it comes round again.
QStringList tabCycle(QWidget& window, PlumScreenStack* stack)
{
    stack->setFocus();
    QStringList names;
    QWidget* first = nullptr;
    for (int i = 0; i < 60; ++i) {
        press(window, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == first)
            break;
        if (!first)
            first = now;
        names << nameOf(now);
    }
    return names;
}

struct KeyStage : Stage {
    explicit KeyStage(QWidget* screen) : Stage(screen)
    {
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
    }
};

int inkPixels(QWidget* w)
{
    const QImage img = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.red() < 60 && c.green() < 50 && c.blue() < 40;
        }
    return n;
}
} // namespace

TEST(KeyboardAccess, EnterAndSpacePressEveryClickableView)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    int button = 0, icon = 0, entry = 0, entryIcon = 0;
    auto* plain = new PlumButton(QStringLiteral("Back"), [&] { ++button; }, false, 15, 8);
    auto* rename = new PlumIconButton(PlumIcon::Edit, [&] { ++icon; }, QStringLiteral("Rename"));
    auto* inner = new PlumIconButton(PlumIcon::Delete, [&] { ++entryIcon; }, QStringLiteral("Delete"));
    auto* card = new PlumEntry(QStringLiteral("Dawn"), QStringLiteral("Ann"), [&] { ++entry; }, {inner});
    for (QWidget* w : {static_cast<QWidget*>(plain), static_cast<QWidget*>(rename), static_cast<QWidget*>(card)})
        layout->addWidget(w);
    window.show();
    QApplication::setActiveWindow(&window);
    settle();

    struct Case {
        QWidget* view;
        int* count;
    };
    for (const Case& c : {Case{plain, &button}, Case{rename, &icon}, Case{card, &entry}, Case{inner, &entryIcon}}) {
        SCOPED_TRACE(nameOf(c.view).toStdString());
        EXPECT_TRUE(c.view->focusPolicy() & Qt::TabFocus);
        c.view->setFocus(Qt::TabFocusReason);
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
            press(window, key);
        EXPECT_EQ(*c.count, 3);
    }
    // The entry's own action ran only for its own keys, not for its icon button's.
    EXPECT_EQ(entry, 3);

    // A button without an action is disabled: no key presses it and Tab passes it by.
    plain->setOnPressed({});
    EXPECT_FALSE(plain->isEnabled());
}

TEST(KeyboardAccess, FocusRingShowsOnlyOnTheFocusedView)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new PlumButton(QStringLiteral("Save"), [] {}, false, 15, 8);
    auto* icon = new PlumIconButton(PlumIcon::Edit, [] {}, QStringLiteral("Rename"));
    auto* card = new PlumEntry(QStringLiteral("Dawn"), {}, [] {});
    for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(icon), static_cast<QWidget*>(card)})
        layout->addWidget(w);
    window.show();
    QApplication::setActiveWindow(&window);
    settle();
    for (QWidget* w : {static_cast<QWidget*>(button), static_cast<QWidget*>(icon), static_cast<QWidget*>(card)}) {
        SCOPED_TRACE(nameOf(w).toStdString());
        window.setFocus();
        settle();
        const int before = inkPixels(w);
        w->setFocus(Qt::TabFocusReason);
        settle();
        // A ring of ink 2 px wide all round: far more dark pixels than the label or symbol alone.
        EXPECT_GT(inkPixels(w), before + 2 * (w->width() + w->height()) / 2);
    }
}

TEST(KeyboardAccess, TabWalksMyBooksInReadingOrderAndEnterOpensABook)
{
    freshLibrary({makeBook(QStringLiteral("Dawn"), QStringLiteral("Ann"), {{"One", {"P"}}}), makeBook(QStringLiteral("Night"))});
    auto* screen = new MyBooksScreen;
    KeyStage stage(screen);

    const QStringList expected = {"Back", "Search books", "Dawn", "Rename", "Delete", "Night", "Rename", "Delete"};
    EXPECT_EQ(tabCycle(stage.window, stage.stack), expected);
    // Shift+Tab goes the other way round.
    press(stage.window, Qt::Key_Tab);  // on "Back" again
    press(stage.window, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(), QStringLiteral("Back"));
    press(stage.window, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focusedName(), QStringLiteral("Delete"));

    // Enter on the entry opens the book; Esc closes it and the entry has the focus again.
    stage.stack->setFocus();
    for (int i = 0; i < 3; ++i)
        press(stage.window, Qt::Key_Tab);
    ASSERT_EQ(focusedName(), QStringLiteral("Dawn"));
    press(stage.window, Qt::Key_Return);
    QWidget* details = stage.top();
    ASSERT_NE(details, screen);
    // The first Tab on the new screen lands on its first control.
    press(stage.window, Qt::Key_Tab);
    EXPECT_EQ(focusedName(), QStringLiteral("Back"));
    EXPECT_TRUE(details->isAncestorOf(QApplication::focusWidget()));
    press(stage.window, Qt::Key_Escape);
    stage.top();
    ASSERT_TRUE(waitUntil([&] { return focusedName() == QStringLiteral("Dawn"); })) << focusedName().toStdString();
    EXPECT_TRUE(screen->isAncestorOf(QApplication::focusWidget()));
}

TEST(KeyboardAccess, TabWithNothingFocusedStartsOnTheScreenShown)
{
    freshLibrary({makeBook(QStringLiteral("Dawn"))});
    MyApp app;
    app.resize(1280, 720);
    app.show();
    QApplication::setActiveWindow(&app);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &app; }));
    app.stack()->push(new MyBooksScreen, PlumScreenStack::Transition::None);
    // While the new screen fades in, the one beneath is still shown: Tab goes to the new one.
    auto* details = new BookDetailsScreen(BookService::books()[0]);
    app.stack()->push(details, PlumScreenStack::Transition::Fade);
    if (QWidget* w = QApplication::focusWidget())
        w->clearFocus();
    QTest::keyClick(&app, Qt::Key_Tab);
    EXPECT_EQ(focusedName(), QStringLiteral("Back"));
    EXPECT_TRUE(details->isAncestorOf(QApplication::focusWidget()));
    app.stack()->finishTransitions();
}

TEST(KeyboardAccess, DialogsTakeTheKeyboardAndGiveTheFocusBack)
{
    freshLibrary({makeBook(QStringLiteral("Dawn")), makeBook(QStringLiteral("Night"))});
    auto* screen = new MyBooksScreen;
    KeyStage stage(screen);
    stage.stack->setFocus();
    for (int i = 0; i < 4; ++i)
        press(stage.window, Qt::Key_Tab);
    ASSERT_EQ(focusedName(), QStringLiteral("Rename"));

    // Enter on "Rename" opens the prompt with the focus in its field; Esc cancels, and the
    // focus is back on "Rename".
    press(stage.window, Qt::Key_Return);
    QWidget* dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(focusedName(), QStringLiteral("Book Title"));
    press(stage.window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([] { return openPlumPrompt() == nullptr; }));
    EXPECT_EQ(focusedName(), QStringLiteral("Rename"));
    EXPECT_EQ(BookService::books()[0]->title, QStringLiteral("Dawn"));

    // Tab stays inside the prompt, in reading order; Enter in the field saves.
    press(stage.window, Qt::Key_Return);
    ASSERT_TRUE(openDialog());
    QStringList inside;
    for (int i = 0; i < 3; ++i) {
        press(stage.window, Qt::Key_Tab);
        inside << focusedName();
    }
    EXPECT_EQ(inside, (QStringList{"Cancel", "Save", "Book Title"}));
    press(stage.window, Qt::Key_End);  // Tab selected the whole title
    typeText(QApplication::focusWidget(), QStringLiteral(" at Sea"));
    press(stage.window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return BookService::books()[0]->title == QStringLiteral("Dawn at Sea"); }));
    // The list is drawn anew after the save; the focus stays on that book's row.
    ASSERT_TRUE(waitUntil([&] { return screen->entries().value(0) && screen->entries()[0]->title() == QStringLiteral("Dawn at Sea"); }));
    ASSERT_TRUE(waitUntil([] { return focusedName() == QStringLiteral("Dawn at Sea"); })) << focusedName().toStdString();

    // Delete by keyboard: the confirmation opens on "Cancel"; Tab, Enter deletes, and the focus
    // goes to the book now in that place.
    press(stage.window, Qt::Key_Tab);
    press(stage.window, Qt::Key_Tab);
    ASSERT_EQ(focusedName(), QStringLiteral("Delete"));
    press(stage.window, Qt::Key_Space);
    ASSERT_TRUE(openDialog());
    EXPECT_EQ(focusedName(), QStringLiteral("Cancel"));
    press(stage.window, Qt::Key_Tab);
    EXPECT_EQ(focusedName(), QStringLiteral("Delete"));
    press(stage.window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return BookService::books().size() == 1; }));
    ASSERT_TRUE(waitUntil([] { return focusedName() == QStringLiteral("Night"); })) << focusedName().toStdString();

    // Deleting the last book leaves no row: the focus goes to the search field above the list.
    PlumSettings::instance().confirmDeletes = false;
    press(stage.window, Qt::Key_Tab);
    press(stage.window, Qt::Key_Tab);
    ASSERT_EQ(focusedName(), QStringLiteral("Delete"));
    press(stage.window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return BookService::books().isEmpty(); }));
    ASSERT_TRUE(waitUntil([] { return focusedName() == QStringLiteral("Search books"); })) << focusedName().toStdString();
}

TEST(KeyboardAccess, ModeSwitchKeepsTheFocusOnTheModeButton)
{
    const BookPtr book = makeBook(QStringLiteral("Dawn"), {}, {{"One", {"P"}}});
    freshLibrary({book});
    KeyStage stage(new BookDetailsScreen(book));
    stage.stack->setFocus();
    press(stage.window, Qt::Key_Tab);
    press(stage.window, Qt::Key_Tab);
    ASSERT_EQ(focusedName(), QStringLiteral("View Mode"));
    press(stage.window, Qt::Key_Space);
    EXPECT_EQ(focusedName(), QStringLiteral("Edit Mode"));
    // In view mode the chapter has no Rename/Delete and "Create Chapter" is gone from the cycle.
    const QStringList cycle = tabCycle(stage.window, stage.stack);
    EXPECT_EQ(cycle, (QStringList{"Back", "Edit Mode", "Export To PDF", "Table of Contents", "My Pages", "Find in Book", "Search chapters", "One"}));
}

TEST(KeyboardAccess, TableOfContentsLinksAreReachedAndFollowed)
{
    const BookPtr book = makeBook(QStringLiteral("Dawn"), {}, {{"One", {"Shore", ""}}});
    freshLibrary({book});
    auto* toc = new TableOfContentsScreen(book);
    KeyStage stage(toc);
    EXPECT_EQ(tabCycle(stage.window, stage.stack), (QStringList{"Back", "Shore", "(untitled)"}));
    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(toc->pageLinks().value(0));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_TRUE(link->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    stage.stack->setFocus();
    press(stage.window, Qt::Key_Tab);
    press(stage.window, Qt::Key_Tab);
    press(stage.window, Qt::Key_Return);
    EXPECT_NE(stage.top(), toc);
}

TEST(KeyboardAccess, ScreenReadersGetRolesNamesAndRealValues)
{
    freshLibrary({});
    PlumSettings::instance().volume = 0.5;
    PlumSettings::instance().textSize = 18;
    PlumSettings::instance().audioQuality = QStringLiteral("high");
    auto* settings = new SettingsScreen;
    KeyStage stage(settings);

    QAccessibleInterface* about = QAccessible::queryAccessibleInterface(settings->aboutButton());
    EXPECT_EQ(about->role(), QAccessible::Button);
    EXPECT_EQ(about->text(QAccessible::Name), QStringLiteral("About"));
    EXPECT_TRUE(about->actionInterface() && about->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));

    // The chooser is named by its label and tells its entry as its value.
    QAccessibleInterface* chooser = QAccessible::queryAccessibleInterface(settings->qualityChooser());
    EXPECT_EQ(chooser->role(), QAccessible::ComboBox);
    EXPECT_EQ(chooser->text(QAccessible::Name), QStringLiteral("Audio Playback Quality"));
    EXPECT_EQ(chooser->text(QAccessible::Value), QStringLiteral("High"));

    // Sliders in the user's units; setting a value through the reader changes the setting.
    struct SliderCase {
        PlumSlider* slider;
        const char* name;
        double value, low, high;
        const char* text;
    };
    for (const SliderCase& c : {SliderCase{settings->volumeSlider(), "Audio Playback Volume", 50, 0, 100, "50 %"},
                                SliderCase{settings->textSizeSlider(), "Text Size", 18, 14, 28, "18 px"}}) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.slider);
        EXPECT_EQ(a->role(), QAccessible::Slider);
        EXPECT_EQ(a->text(QAccessible::Name), QString::fromLatin1(c.name));
        EXPECT_EQ(a->text(QAccessible::Value), QString::fromUtf8(c.text));
        QAccessibleValueInterface* v = a->valueInterface();
        ASSERT_TRUE(v);
        EXPECT_DOUBLE_EQ(v->currentValue().toDouble(), c.value);
        EXPECT_DOUBLE_EQ(v->minimumValue().toDouble(), c.low);
        EXPECT_DOUBLE_EQ(v->maximumValue().toDouble(), c.high);
    }
    QAccessible::queryAccessibleInterface(settings->textSizeSlider())->valueInterface()->setCurrentValue(21.0);
    EXPECT_DOUBLE_EQ(PlumSettings::instance().textSize, 21.0);

    // Text fields are named by their label, the hint form (Create Book) too.
    PlumTextField hinted(QStringLiteral("Author"), true);
    EXPECT_EQ(nameOf(hinted.lineEdit()), QStringLiteral("Author"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(hinted.lineEdit())->role(), QAccessible::EditableText);

    // Every control of the screen is reached by Tab, each with a name.
    const QStringList cycle = tabCycle(stage.window, stage.stack);
    EXPECT_EQ(cycle, (QStringList{"Back", "Choose Folder", "Audio Playback Quality", "Audio Playback Volume", "Text Size",
                                  "Spelling", "Confirm before delete", "About"}));
}

TEST(KeyboardAccess, ARowMadeByKeyboardStandsInTheTabOrderWhereItIsShown)
{
    const BookPtr book = makeBook(QStringLiteral("Dawn"));
    freshLibrary({book});
    KeyStage stage(new BookDetailsScreen(book));
    stage.stack->setFocus();
    press(stage.window, Qt::Key_Tab);
    press(stage.window, Qt::Key_Backtab);
    ASSERT_EQ(focusedName(), QStringLiteral("Create Chapter"));
    press(stage.window, Qt::Key_Space);
    ASSERT_TRUE(openDialog());
    typeText(QApplication::focusWidget(), QStringLiteral("Harbour"));
    press(stage.window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return openPlumPrompt() == nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return book->chapters.size() == 1; }));
    QStringList back;
    for (int i = 0; i < 4; ++i) {
        press(stage.window, Qt::Key_Backtab);
        back << focusedName();
    }
    EXPECT_EQ(back, (QStringList{"Delete", "Rename", "Harbour", "Search chapters"})) << focusedName().toStdString();
}

// A chapter opened from the keyboard, a page made in it, then back: the focus is on the chapter
// again, although the book's screen drew its rows anew meanwhile.
TEST(KeyboardAccess, BackFromAnEditedChapterFindsItsRowAgain)
{
    const BookPtr book = makeBook(QStringLiteral("Dawn"), {}, {{"Harbour", {"Shore"}}, {"Open Water", {}}});
    freshLibrary({book});
    KeyStage stage(new BookDetailsScreen(book));
    stage.stack->setFocus();
    press(stage.window, Qt::Key_Tab);
    press(stage.window, Qt::Key_Backtab);
    for (int i = 0; i < 3; ++i)
        press(stage.window, Qt::Key_Backtab);
    ASSERT_EQ(focusedName(), QStringLiteral("Open Water"));
    press(stage.window, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return stage.top() != stage.root; }));
    LibraryDocument::instance().createPage(book->chapters[1], QStringLiteral("Tide"));
    press(stage.window, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return stage.top() == stage.root; }));
    EXPECT_TRUE(waitUntil([] { return focusedName() == QStringLiteral("Open Water"); })) << focusedName().toStdString();
}
