// The text prompt and the confirmation: answers, trimming, dismissal by a click outside.
#include "shell_test_kit.h"
#include "widgets/plum_text_field.h"
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>

using namespace plumleaf;
using namespace plumleaf::test;

namespace {
// Puts up a bare 900 by 600 window, opens a prompt over it and answers as a user would, by button,
// key or mouse. Each round starts the prompt's coroutine through collect, fetches the dialog with
// waitForDialog, acts on it and then polls the Outcome until done is set. The running task holds
// only pointers to the window and the Outcome, so both must outlive it.
struct Screen {
    QWidget window;
    Screen()
    {
        window.resize(900, 600);
        window.show();
        QApplication::processEvents();
    }
};

// The flag is kept apart from the value because an empty optional and false are real answers, so
// the value alone cannot tell a finished prompt from a waiting one.
template <typename T>
struct Outcome {
    bool done = false;
    T value{};
};

template <typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, Outcome<T>* out)
{
    // The value is written before the flag, so a poll that sees done may read it. An exception
    // from the task would leave done false.
    out->value = co_await std::move(task);
    out->done = true;
}

// Gives null if no prompt shows up before the wait ends, so callers assert on the result before
// using it.
QWidget* waitForDialog()
{
    QWidget* d = nullptr;
    waitUntil([&] { return (d = openPlumPrompt()) != nullptr; }, 2000);
    return d;
}

void typeInto(QLineEdit* edit, const QString& text)
{
    // Empties the prefilled field through key events first; without this the typed text would not
    // replace "Old".
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}
} // namespace

TEST(ShellPrompt, SaveAnswersTheTrimmedTextAndBlankAnswersEmpty)
{
    Screen screen;
    struct Case {
        QString typed;
        QString answer;
    };
    // Only the ends are trimmed: the two leading spaces and the trailing space and tab go, the
    // double space inside stays. Three spaces trim to nothing, yet still count as an answer, so
    // the optional has a value.
    const Case cases[] = {{QStringLiteral("  Sea  Tales \t"), QStringLiteral("Sea  Tales")}, {QStringLiteral("   "), QString()}};
    // "Save" and Enter in the one-line field answer alike.
    for (const bool byEnter : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(byEnter ? "Enter" : "Save");
            Outcome<std::optional<QString>> out;
            auto run = collect(askForText(&screen.window, QStringLiteral("Book Title"), QStringLiteral("Rename Book"),
                                          QStringLiteral("Old")),
                               &out);
            QWidget* dialog = waitForDialog();
            ASSERT_NE(dialog, nullptr);
            auto* field = dialog->findChild<PlumTextField*>();
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->label(), QStringLiteral("Book Title"));
            EXPECT_FALSE(field->isHint());
            EXPECT_EQ(field->text(), QStringLiteral("Old"));
            // Asked of the window and not through hasFocus(), so the check does not depend on the
            // window being active.
            EXPECT_EQ(screen.window.focusWidget(), field->lineEdit());
            EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("plumPromptTitle"))->text(), QStringLiteral("Rename Book"));
            typeInto(field->lineEdit(), c.typed);
            if (byEnter)
                QTest::keyClick(field->lineEdit(), Qt::Key_Return);
            else
                buttonLabelled(dialog, QStringLiteral("Save"))->click();
            ASSERT_TRUE(waitUntil([&] { return out.done; }));
            ASSERT_TRUE(out.value.has_value());
            EXPECT_EQ(*out.value, c.answer);
        }
    }
}

TEST(ShellPrompt, CancelClickOutsideAndEscapeAnswerNothing)
{
    Screen screen;
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        Outcome<std::optional<QString>> out;
        // A default Outcome is already empty and would pass the check below by itself. With this
        // start value, the empty answer has to come from the prompt.
        out.value = QStringLiteral("unset");
        auto run = collect(askForText(&screen.window, QStringLiteral("Page Title"), QStringLiteral("Create Page")), &out);
        QWidget* dialog = waitForDialog();
        ASSERT_NE(dialog, nullptr);
        // Text is entered first to show that dismissal drops it and does not hand it back.
        QTest::keyClicks(dialog->findChild<PlumTextField*>()->lineEdit(), QStringLiteral("typed"));
        if (way == 0)
            buttonLabelled(dialog, QStringLiteral("Cancel"))->click();
        else if (way == 1)
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        else
            QTest::keyClick(dialog->findChild<PlumTextField*>()->lineEdit(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return out.done; }));
        EXPECT_FALSE(out.value.has_value());
        // The next round must not pick up this dialog through waitForDialog, so its end is waited
        // for.
        EXPECT_TRUE(waitUntil([] { return openPlumPrompt() == nullptr; }));
    }
}

TEST(ShellPrompt, ConfirmationIsTrueOnlyForDelete)
{
    Screen screen;
    bool clickedBeneath = false;
    auto* beneath = new PlumButton(QStringLiteral("Beneath"), [&] { clickedBeneath = true; }, false, 15, 8, &screen.window);
    // The later click uses this button's window coordinates as a position in the dialog. They name
    // the same spot only while the dialog starts at the window's top left corner.
    beneath->move(0, 0);
    beneath->show();
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        Outcome<bool> out;
        // Starts as the opposite of the expected answer: false for Delete, which must give true,
        // and true for the two dismissals, which must give false.
        out.value = way != 0;
        auto run = collect(confirmPlumAction(&screen.window, QStringLiteral("Remove \"song.mp3\" from this page?"),
                                             QStringLiteral("Remove Media")),
                           &out);
        QWidget* dialog = waitForDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("plumPromptMessage"))->text(),
                  QStringLiteral("Remove \"song.mp3\" from this page?"));
        ASSERT_NE(buttonLabelled(dialog, QStringLiteral("Cancel")), nullptr);
        if (way == 0) {
            buttonLabelled(dialog, QStringLiteral("Delete"))->click();
        } else if (way == 1) {
            buttonLabelled(dialog, QStringLiteral("Cancel"))->click();
        } else {
            // A click on the control beneath the barrier only dismisses the dialog.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, beneath->geometry().center());
        }
        ASSERT_TRUE(waitUntil([&] { return out.done; }));
        EXPECT_EQ(out.value, way == 0);
    }
    EXPECT_FALSE(clickedBeneath);
}
