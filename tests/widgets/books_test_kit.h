#pragma once
// Shared by the book-screen widget tests: a small library builder, a scripted user answering the
// modal dialogs by clicking their buttons, and the library as it was last stored.
#include "models/book.h"
#include "document/library_document.h"
#include "services/book_service.h"
#include "services/preferences_store.h"
#include "services/settings_service.h"
#include "navigation/plum_route.h"
#include "widgets/message_line.h"
#include "widgets/plum_button.h"
#include "widgets/plum_prompt.h"
#include "widgets/plum_text_field.h"
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <optional>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << '[' << l.join(QStringLiteral(" | ")).toStdString() << ']'; }
QT_END_NAMESPACE

namespace plumleaf::test {

// {"Title", {"Chapter", {"Page", ...}}, ...}
struct ChapterSketch {
    ChapterSketch(QString t, QStringList p = {}) : title(std::move(t)), pages(std::move(p)) {}
    ChapterSketch(const char* t, QStringList p = {}) : ChapterSketch(QString::fromUtf8(t), std::move(p)) {}
    QString title;
    QStringList pages;
};

inline BookPtr makeBook(const QString& title, const QString& author = {}, const QList<ChapterSketch>& chapters = {},
                        const QString& description = {})
{
    auto book = std::make_shared<Book>(title, description, author);
    for (const ChapterSketch& c : chapters) {
        auto chapter = std::make_shared<Chapter>(c.title);
        for (const QString& p : c.pages)
            chapter->pages.append(std::make_shared<PageModel>(p));
        book->chapters.append(chapter);
    }
    return book;
}

inline QStringList titlesOf(const QList<PlumEntry*>& entries)
{
    QStringList out;
    for (PlumEntry* e : entries)
        out.append(e->title());
    return out;
}


// Types `text` key by key, letters outside ASCII too.
inline void typeText(QWidget* target, const QString& text)
{
    for (const QChar ch : text) {
        QTest::sendKeyEvent(QTest::Press, target, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, target, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

inline void settle()
{
    QApplication::processEvents();
    QApplication::processEvents();
}

// Runs the event loop until `done()` holds or the time is up; returns whether it holds.
template <typename F>
bool waitUntil(F done, int timeoutMs = 5000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

// Runs the event loop until `task` has finished. (QCoro::waitFor's nested loop hung in these
// tests now and then; polling the task's state does not.)
template <typename T>
void finish(QCoro::Task<T>& task, int timeoutMs = 10000)
{
    EXPECT_TRUE(waitUntil([&] { return task.isReady(); }, timeoutMs)) << "the operation did not finish";
}

template <typename T>
QCoro::Task<void> awaitInto(QCoro::Task<T> task, std::optional<T>* out, bool* done)
{
    *out = co_await std::move(task);
    *done = true;
}

// The result of `task`, running the event loop until it is there.
template <typename T>
T resultOf(QCoro::Task<T> task)
{
    std::optional<T> out;
    bool done = false;
    auto waiting = awaitInto(std::move(task), &out, &done);
    EXPECT_TRUE(waitUntil([&] { return done; }, 10000)) << "the operation did not finish";
    return out.value_or(T{});
}

// The library text in the preferences store, or none when nothing was stored.
inline std::optional<QString> storedLibrary()
{
    return resultOf(PreferencesStore::get(QStringLiteral("plumleaf_books")));
}

// The prompt or confirmation now open, waiting a little for it to appear.
inline QWidget* openDialog(int timeoutMs = 2000)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (QWidget* d = openPlumPrompt())
            return d;
        if (deadline.hasExpired())
            return nullptr;
        QTest::qWait(5);
    }
}

inline PlumButton* buttonLabelled(QWidget* root, const QString& label)
{
    for (PlumButton* b : root->findChildren<PlumButton*>())
        if (b->label() == label && b->isVisibleTo(root))
            return b;
    return nullptr;
}

// Shows a screen at the backdrop's own size, laid out, as in the app's window.
inline void showScreen(QWidget& screen)
{
    screen.resize(1376, 768);
    screen.show();
    settle();
}

// The user's answer to an open dialog: a text typed and "Save", "Cancel"/"Delete", or a click
// outside the dialog.
struct Answer {
    enum Kind { Save, Cancel, Delete, Dismiss } kind;
    QString text;
};
inline Answer saveText(QString text) { return {Answer::Save, std::move(text)}; }
inline Answer pressCancel() { return {Answer::Cancel, {}}; }
inline Answer pressDelete() { return {Answer::Delete, {}}; }
inline Answer clickOutside() { return {Answer::Dismiss, {}}; }

struct DialogSeen {
    QString title;
    QString message;     // the confirmation's question
    QString fieldLabel;  // the prompt's field
    QString fieldText;   // its initial text
};

// Answers the open dialog the way the user would and reports what it showed.
inline DialogSeen answerDialog(const Answer& answer)
{
    DialogSeen seen;
    QWidget* dialog = openDialog();
    if (!dialog) {
        ADD_FAILURE() << "no dialog opened";
        return seen;
    }
    if (auto* t = dialog->findChild<QLabel*>(QStringLiteral("plumPromptTitle")))
        seen.title = t->text();
    if (auto* m = dialog->findChild<QLabel*>(QStringLiteral("plumPromptMessage")))
        seen.message = m->text();
    PlumTextField* field = dialog->findChild<PlumTextField*>();
    if (field) {
        seen.fieldLabel = field->label();
        seen.fieldText = field->text();
    }
    QString button;
    switch (answer.kind) {
    case Answer::Save:
        if (!field) {
            ADD_FAILURE() << "the dialog has no text field";
            return seen;
        }
        field->lineEdit()->selectAll();
        QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
        typeText(field->lineEdit(), answer.text);
        button = QStringLiteral("Save");
        break;
    case Answer::Cancel:
        button = QStringLiteral("Cancel");
        break;
    case Answer::Delete:
        button = QStringLiteral("Delete");
        break;
    case Answer::Dismiss:
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
        break;
    }
    if (!button.isEmpty()) {
        if (PlumButton* b = buttonLabelled(dialog, button))
            b->click();
        else
            ADD_FAILURE() << "no button " << button.toStdString();
    }
    settle();
    return seen;
}

// A window with its own screen stack, holding `screen` as the bottom screen. Transitions are
// run to their end at once by `showTop()`.
struct Stage {
    QWidget window;
    PlumScreenStack* stack;
    QWidget* root;
    explicit Stage(QWidget* screen) : root(screen)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        stack = new PlumScreenStack;
        layout->addWidget(stack);
        window.resize(1376, 768);
        stack->setRoot(screen);
        window.show();
        settle();
    }
    QWidget* top()
    {
        settle();
        stack->finishTransitions();
        settle();
        return stack->top();
    }
    // Opens `screen` over the top one, as a screen's own button would.
    void push(QWidget* screen)
    {
        PlumRoute::fade(stack->top(), screen);
        top();
    }
    void back()
    {
        stack->goBack();
        top();
    }
};

// Settings and library back to a known state before each test.
inline void freshLibrary(const QList<BookPtr>& books, bool confirmDeletes = true)
{
    PlumSettings::instance().resetForTesting();
    PlumSettings::instance().confirmDeletes = confirmDeletes;
    LibraryDocument::instance().resetForTesting();
    BookService::books() = books;
    clearPlumMessagesForTesting();
}

} // namespace plumleaf::test
