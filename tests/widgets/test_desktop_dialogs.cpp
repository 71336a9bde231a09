// The desktop seam's dialogs, driven through Qt's own (non-native) file dialog.
#include "platform/desktop_platform.h"
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <functional>

using namespace plumleaf;

namespace {
// Once the seam's dialog is open, lets `act` answer it.
void whenDialogOpens(std::function<void(QFileDialog*)> act)
{
    // The lambda schedules itself again, so it needs a handle on itself that still works after
    // whenDialogOpens has returned; a captured reference to a local would dangle by the first
    // timer shot.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [act, poll] {
        // The visibility test skips a dialog that is built but not yet shown, and one already
        // closed that still waits for its deletion.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                // The return after `act` ends the polling, so one call answers one dialog. A test
                // that opens a second dialog has to call whenDialogOpens again.
                act(dialog);
                return;
            }
        QTimer::singleShot(10, *poll);
    };
    // The first look is queued rather than made here, because the caller opens its dialog after
    // this call. It runs once something spins the event loop, such as waitFor or qWaitFor.
    QTimer::singleShot(0, *poll);
}

// Opens the file (0), folder (1) or save (2) dialog of the seam.
QCoro::Task<void> ask(PlatformSeam& seam, int kind)
{
    // The answers are dropped: the caller cares only when the dialog is finished. The seam is held
    // by reference across the co_await, so it has to outlive the returned task.
    if (kind == 0)
        co_await seam.chooseFile(QStringLiteral("Pick"), {}, {});
    else if (kind == 1)
        co_await seam.chooseFolder();
    else
        co_await seam.chooseSaveFile(QStringLiteral("Export"), QStringLiteral("Book"), QStringLiteral("pdf"));
}

class DesktopDialogs : public ::testing::Test {
protected:
    // A native dialog would not be driven by selectFile and accept as these tests need. The
    // attribute belongs to the application, so it stays set after the test.
    void SetUp() override { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }
    std::unique_ptr<PlatformSeam> seam = makeDesktopPlatform();
    QTemporaryDir tmp;
};
} // namespace

TEST_F(DesktopDialogs, SaveFileGetsTheSuffixAndCancelGivesNothing)
{
    // The answer is arranged before the dialog is asked for, since waitFor does not return until
    // the task is done.
    whenDialogOpens([this](QFileDialog* d) {
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
        d->setDirectory(tmp.path());
        // The dot in the name is the point: "Mr. Fox" must not pass for a name that already has a
        // suffix, so the expected result is "Mr. Fox.pdf".
        d->selectFile(QStringLiteral("Mr. Fox"));
        // QFileDialog makes accept() protected; through QDialog it is public, and the virtual call
        // still runs the file dialog's own version.
        static_cast<QDialog*>(d)->accept();
    });
    EXPECT_EQ(QCoro::waitFor(seam->chooseSaveFile(QStringLiteral("Export"), QStringLiteral("Book"), QStringLiteral("pdf"))),
              tmp.filePath(QStringLiteral("Mr. Fox.pdf")));

    // QPointer turns null when the dialog is destroyed, which lets the test see the deletion
    // without touching a dead object.
    QPointer<QFileDialog> seen;
    whenDialogOpens([&seen](QFileDialog* d) {
        seen = d;
        d->reject();
    });
    EXPECT_EQ(QCoro::waitFor(seam->chooseSaveFile(QStringLiteral("Export"), QStringLiteral("Book"), QStringLiteral("pdf"))),
              std::nullopt);
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.isNull()) << "the dialog is deleted after its answer";
}

TEST_F(DesktopDialogs, FolderAndFileAnswers)
{
    whenDialogOpens([this](QFileDialog* d) {
        d->setDirectory(tmp.path());
        d->selectFile(tmp.path());
        static_cast<QDialog*>(d)->accept();
    });
    const std::optional<QUrl> folder = QCoro::waitFor(seam->chooseFolder());
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->scheme(), QStringLiteral("file"));
    // Compared as QDir, so a different spelling of the same folder, such as a trailing slash, does
    // not fail the test.
    EXPECT_EQ(QDir(folder->toLocalFile()), QDir(tmp.path()));

    QFile picture(tmp.filePath(QStringLiteral("fox.png")));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.close();
    whenDialogOpens([&](QFileDialog* d) {
        // The label writes the patterns with a comma, the list holds them apart; the dialog must
        // get them joined by a space, the form Qt's name filters use.
        EXPECT_TRUE(d->nameFilters().join(u';').contains(QStringLiteral("*.png *.jpg")));
        d->setDirectory(tmp.path());
        d->selectFile(picture.fileName());
        static_cast<QDialog*>(d)->accept();
    });
    const auto file = QCoro::waitFor(
        seam->chooseFile(QStringLiteral("Pick"), QStringLiteral("Images (*.png,*.jpg)"), {QStringLiteral("*.png"), QStringLiteral("*.jpg")}));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, QStringLiteral("fox.png"));
    EXPECT_EQ(file->localPath, picture.fileName());
}

TEST_F(DesktopDialogs, WhileADialogIsOpenNoKeyOrClickReachesTheWindowBehind)
{
    // The main window, with a field that takes keys and a button that counts clicks.
    QWidget window;
    auto* field = new QLineEdit(&window);
    auto* button = new QPushButton(QStringLiteral("Back"), &window);
    button->setGeometry(0, 40, 100, 30);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    window.resize(300, 200);
    window.show();
    window.activateWindow();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Through the window system, as a user's keys and clicks come.
    auto userActs = [&] {
        QTest::keyClick(window.windowHandle(), Qt::Key_A);
        // The button is a direct child of the window, so its geometry is already in window
        // coordinates: the click lands at (49, 54).
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
        QApplication::processEvents();
    };

    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        QPointer<QFileDialog> open;
        whenDialogOpens([&](QFileDialog* d) { open = d; });
        // Not waitFor here: the task must stay pending while the test types and clicks behind the
        // open dialog.
        auto answer = ask(*seam, kind);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !open.isNull(); }, 10000));
        EXPECT_EQ(open->windowHandle()->transientParent(), window.windowHandle());
        userActs();
        EXPECT_EQ(field->text(), QString()) << "a key reached the window behind the dialog";
        EXPECT_EQ(clicks, 0) << "a click reached the window behind the dialog";
        open->reject();
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isReady(); }, 10000));
    }
    // With the dialogs gone, the same keys and clicks arrive.
    userActs();
    // This shows that userActs does work, so the empty field and the zero count above were the
    // dialog's doing.
    EXPECT_EQ(field->text(), QStringLiteral("a"));
    EXPECT_EQ(clicks, 1);
}
