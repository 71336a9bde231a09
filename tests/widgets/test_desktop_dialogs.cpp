// The desktop seam's dialogs, driven through Qt's own (non-native) file dialog.
#include "platform/desktop_platform.h"
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <functional>

using namespace plumleaf;

namespace {
// Once the seam's dialog is open, lets `act` answer it.
void whenDialogOpens(std::function<void(QFileDialog*)> act)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [act, poll] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog && dialog->isVisible()) {
                act(dialog);
                return;
            }
        QTimer::singleShot(10, *poll);
    };
    QTimer::singleShot(0, *poll);
}

class DesktopDialogs : public ::testing::Test {
protected:
    void SetUp() override { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }
    std::unique_ptr<PlatformSeam> seam = makeDesktopPlatform();
    QTemporaryDir tmp;
};
} // namespace

TEST_F(DesktopDialogs, SaveFileGetsTheSuffixAndCancelGivesNothing)
{
    whenDialogOpens([this](QFileDialog* d) {
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
        d->setDirectory(tmp.path());
        d->selectFile(QStringLiteral("Mr. Fox"));
        static_cast<QDialog*>(d)->accept();
    });
    EXPECT_EQ(QCoro::waitFor(seam->chooseSaveFile(QStringLiteral("Export"), QStringLiteral("Book"), QStringLiteral("pdf"))),
              tmp.filePath(QStringLiteral("Mr. Fox.pdf")));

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
    EXPECT_EQ(QDir(folder->toLocalFile()), QDir(tmp.path()));

    QFile picture(tmp.filePath(QStringLiteral("fox.png")));
    ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
    picture.close();
    whenDialogOpens([&](QFileDialog* d) {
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
