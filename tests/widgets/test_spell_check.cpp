// Spell check in the page editor: misspelt words are underlined as they are typed, the menu
// offers suggestions, "Add to Dictionary" and "Ignore", and the Settings entry picks the language.
#include "books_test_kit.h"
#include "scripted_platform.h"
#include "document/library_document.h"
#include "screens/page_editor_screen.h"
#include "screens/settings_screen.h"
#include "services/spell_checker.h"
#include "widgets/spell_check.h"
#include <QMenu>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {
// Types into a page editor with real Hunspell dictionaries behind it, reads the marks back from
// the text layout and works the menu from the keyboard. The spelling service answers later than
// the keystroke, so marks, menu and language changes are polled with generous limits. These tests
// need both English dictionaries in this folder, and the Settings test expects no further language
// in the chooser.
const QStringList kSystemFolders{QStringLiteral("/usr/share/hunspell")};

// Each test gets its own preferences, documents and word list in a temporary folder, and a library
// of one book with one page. The services are singletons that outlive a test, so SetUp points them
// at that folder and TearDown detaches the platform and closes the store again.
class SpellCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PreferencesStore::setDatabasePathForTesting(tmp.filePath(QStringLiteral("prefs.sqlite3")));
        ScriptedPlatform::install(tmp.filePath(QStringLiteral("docs")));
        // Kept as a member so that a test can open the page in an editor and later check what was
        // saved into it.
        page = std::make_shared<PageModel>(QStringLiteral("The Lighthouse"), QStringLiteral("Once, by the sea."));
        auto book = makeBook(QStringLiteral("Tides"));
        book->chapters.append(std::make_shared<Chapter>(QStringLiteral("One"), QList<PagePtr>{page}));
        freshLibrary({book});
        useLanguage(QStringLiteral("en_US"));
    }
    void TearDown() override
    {
        // Pending library writes must finish while the platform and the preferences store are
        // still there, so this comes before both are taken away.
        QCoro::waitFor(LibraryDocument::instance().flush());
        PlatformSeam::install(nullptr);
        PreferencesStore::closeForTesting();
        clearPlumMessagesForTesting();
    }
    void useLanguage(const QString& language)
    {
        PlumSettings::instance().spellLanguage = language;
        SpellService::instance().setFoldersForTesting(kSystemFolders, words);
        // Marks can only be expected once the service is active. A failure here is fatal within
        // SetUp, which keeps the test body from running.
        ASSERT_TRUE(waitUntil([] { return SpellService::instance().active(); }, 20000));
    }
    // The words the block shows with a wavy underline, read from its layout.
    static QStringList underlined(const QTextBlock& block)
    {
        QStringList out;
        // Layout formats affect only how the text is drawn and are not part of the document. For
        // "Once, by the sea. Snwo" the range starts at 18 and is 4 long, which cuts out "Snwo".
        for (const QTextLayout::FormatRange& r : block.layout()->formats())
            if (r.format.underlineStyle() == QTextCharFormat::WaveUnderline)
                out << block.text().mid(r.start, r.length);
        return out;
    }
    // The menu opened from the keyboard with the caret at `position`.
    QMenu* menuAt(QTextEdit* writing, int position)
    {
        // textCursor() returns a copy, so the moved cursor has to be set back before the key press
        // or the menu would open for the old position.
        QTextCursor c = writing->textCursor();
        c.setPosition(position);
        writing->setTextCursor(c);
        QTest::keyClick(writing, Qt::Key_F10, Qt::ShiftModifier);
        QMenu* menu = nullptr;
        // A menu that never shows is reported here but does not end the test, so callers assert on
        // the returned pointer.
        EXPECT_TRUE(waitUntil([&] { return (menu = openWritingMenuForTesting()) && menu->isVisible(); }, 20000));
        return menu;
    }
    // Leaves out separators, the shortcut after a tab and the mnemonic marks, so "&Copy\tCtrl+C"
    // reads as "Copy".
    static QStringList labels(QMenu* menu)
    {
        QStringList out;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                out << a->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
        return out;
    }

    QTemporaryDir tmp;
    // Built from tmp, so it must stay declared after it: members are initialised in the order of
    // declaration.
    QString words = tmp.filePath(QStringLiteral("data/spelling-words.txt"));
    PagePtr page;
};
} // namespace

TEST_F(SpellCheckTest, TypedMisspellingIsUnderlinedAndASuggestionReplacesIt)
{
    PageEditorScreen screen(page, true);
    showScreen(screen);
    QTextEdit* writing = screen.writing();
    ASSERT_TRUE(screen.spelling());
    writing->setFocus();
    writing->moveCursor(QTextCursor::End);
    typeText(writing, QStringLiteral(" Snwo"));
    // The word at the caret is still being typed: not marked while every other word is looked at.
    const QTextBlock block = writing->document()->firstBlock();
    // Without this wait the list could be empty merely because the checker had not answered yet,
    // and the check below would prove nothing.
    QCoro::waitFor(SpellService::instance().settled());
    EXPECT_TRUE(underlined(block).isEmpty());
    // The space takes the caret out of "Snwo", which may now be marked. "fell" is a proper word
    // and adds no mark.
    typeText(writing, QStringLiteral(" fell"));
    ASSERT_TRUE(waitUntil([&] { return underlined(block) == QStringList{QStringLiteral("Snwo")}; }, 20000))
        << underlined(block).join(u',').toStdString();

    // The counted text is 20 characters long, which puts the caret in the middle of "Snwo",
    // between 18 and 22.
    QMenu* menu = menuAt(writing, int(QStringLiteral("Once, by the sea. Sn").size()));
    ASSERT_TRUE(menu);
    const QStringList shown = labels(menu);
    ASSERT_TRUE(shown.contains(QStringLiteral("Sown"))) << shown.join(u',').toStdString();
    // With separators left out, the position of this entry equals the number of suggestions above
    // it.
    const qsizetype addAt = shown.indexOf(QStringLiteral("Add to Dictionary"));
    ASSERT_GE(addAt, 1);
    EXPECT_LE(addAt, 5);  // at most five suggestions above it
    EXPECT_EQ(shown[addAt + 1], QStringLiteral("Ignore"));
    EXPECT_TRUE(shown.contains(QStringLiteral("Copy")));  // the usual entries follow
    EXPECT_EQ(menu->activeAction(), menu->actions().first());  // the keyboard starts on the first suggestion

    // Down to "Sown" and up again to "Snow", then Enter.
    for (int i = 0; i < 6 && menu->activeAction()->text() != u"Sown"; ++i)
        QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_EQ(menu->activeAction()->text(), QStringLiteral("Sown"));
    // Six key presses at most, so a suggestion that is not there ends in the failed check below
    // and not in an endless loop.
    for (int i = 0; i < 6 && menu->activeAction()->text() != u"Snow"; ++i)
        QTest::keyClick(menu, Qt::Key_Up);
    ASSERT_EQ(menu->activeAction()->text(), QStringLiteral("Snow"));
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_EQ(writing->toPlainText(), QStringLiteral("Once, by the sea. Snow fell"));
    // The screen keeps its own copy of the text, and it has to follow a menu replacement just as
    // it follows typing.
    EXPECT_EQ(screen.workingCopy(), QStringLiteral("Once, by the sea. Snow fell"));
    EXPECT_TRUE(waitUntil([&] { return underlined(block).isEmpty(); }, 20000));

    // Taken like typing: saved with the page, one step to undo.
    auto saving = screen.saveContent();
    finish(saving);
    EXPECT_EQ(page->content, QStringLiteral("Once, by the sea. Snow fell"));
    EXPECT_TRUE(storedLibrary().value_or(QString()).contains(QStringLiteral("Snow fell")));
    // A single undo brings the whole misspelt word back and leaves " fell", which was typed before
    // the replacement.
    writing->undo();
    EXPECT_EQ(writing->toPlainText(), QStringLiteral("Once, by the sea. Snwo fell"));
}

TEST_F(SpellCheckTest, AddToDictionaryAndIgnoreTakeTheMarkAway)
{
    // Set before the editor is built, as the editor takes its text from the page. Both names are
    // unknown to the dictionary, and "met" between them must stay unmarked.
    page->content = QStringLiteral("Zorblat met Quillby.");
    PageEditorScreen screen(page, true);
    showScreen(screen);
    QTextEdit* writing = screen.writing();
    const QTextBlock block = writing->document()->firstBlock();
    ASSERT_TRUE(waitUntil([&] { return underlined(block) == QStringList{"Zorblat", "Quillby"}; }, 20000))
        << underlined(block).join(u',').toStdString();

    QMenu* menu = menuAt(writing, 2);
    ASSERT_TRUE(menu);
    for (QAction* a : menu->actions())
        if (a->text() == u"Ignore")
            a->trigger();
    // Triggering an action from code does not close the menu. Left open, it could be taken for the
    // new one by the next menuAt().
    menu->close();
    EXPECT_TRUE(waitUntil([&] { return underlined(block) == QStringList{"Quillby"}; }, 20000));

    // Position 14 lies inside "Quillby", which runs from 12 to 19.
    menu = menuAt(writing, 14);
    ASSERT_TRUE(menu);
    for (QAction* a : menu->actions())
        if (a->text() == u"Add to Dictionary")
            a->trigger();
    menu->close();
    EXPECT_TRUE(waitUntil([&] { return underlined(block).isEmpty(); }, 20000));
    // Only the added word reaches the file; the ignored "Zorblat" must not be written there.
    EXPECT_TRUE(waitUntil([&] { return personal_words::read(words) == QStringList{"Quillby"}; }, 20000));
    EXPECT_EQ(page->content, QStringLiteral("Zorblat met Quillby."));  // the writing is untouched

    // Checking off: no marks at all; the view mode never marks.
    PlumSettings::instance().spellLanguage.clear();
    // spellLanguage is a plain field that tells nobody of a change, so the signal is sent by hand.
    emit PlumSettings::instance().changed();
    writing->setPlainText(QStringLiteral("Teh end."));  // looked at as it is set
    EXPECT_TRUE(underlined(writing->document()->firstBlock()).isEmpty());
}

TEST_F(SpellCheckTest, SettingsChooseTheLanguageOrTurnCheckingOff)
{
    SettingsScreen screen;
    showScreen(screen);
    PlumChooser* chooser = screen.spellingChooser();
    // The language list is filled in some time after the screen opens, so the entries are read
    // only once there are three.
    ASSERT_TRUE(waitUntil([&] { return chooser->count() == 3; }, 20000));
    EXPECT_EQ(chooser->itemText(0), QStringLiteral("Off"));
    EXPECT_EQ(chooser->itemText(1), QStringLiteral("English (United Kingdom)"));
    EXPECT_EQ(chooser->itemText(2), QStringLiteral("English (United States)"));
    EXPECT_EQ(chooser->currentText(), QStringLiteral("English (United States)"));
    EXPECT_EQ(chooser->accessibleName(), QStringLiteral("Spelling"));

    struct Step {
        int index;
        const char* stored;
        bool active;
    };
    // The fixture starts in en_US, so each step is a real change: to en_GB, to Off and back to
    // en_US. Ending on en_US matters, because the reload below expects to find it stored.
    for (const Step& step : {Step{1, "en_GB", true}, Step{0, "", false}, Step{2, "en_US", true}}) {
        SCOPED_TRACE(step.stored);
        chooser->setFocus();
        chooser->setCurrentIndex(step.index);
        // Setting the index from code does not emit activated, which stands for the user's pick,
        // so it is sent separately.
        emit chooser->activated(step.index);
        // Looks for the exact pair in the stored JSON. Off has to appear as an empty string, not
        // as an absent key.
        EXPECT_TRUE(waitUntil([&] {
            return PreferencesStore::getNow(QStringLiteral("plumleaf_settings")).value_or(QString())
                .contains(QStringLiteral("\"spellLanguage\":\"%1\"").arg(QLatin1String(step.stored)));
        }));
        EXPECT_TRUE(waitUntil([&] { return SpellService::instance().language() == QLatin1String(step.stored); }));
        EXPECT_TRUE(waitUntil([&] { return SpellService::instance().active() == step.active; }, 20000));
    }
    // Stored back as it was chosen: a new load reads the same language.
    PlumSettings::instance().resetForTesting();
    // A different language is put in memory first, so en_US afterwards can only have come from the
    // store.
    PlumSettings::instance().spellLanguage = QStringLiteral("en_GB");
    auto loading = PlumSettings::instance().load();
    finish(loading);
    EXPECT_EQ(PlumSettings::instance().spellLanguage, QStringLiteral("en_US"));
    EXPECT_EQ(chooser->currentText(), QStringLiteral("English (United States)"));
}
