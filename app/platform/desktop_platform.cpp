#include "platform/desktop_platform.h"
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QWindow>

namespace plumleaf {
namespace {

// Shows a dialog modal to the whole app: no key or click reaches the screens behind it. The
// dialog has no parent (a parent that died while it is open would delete it under the awaiting
// coroutine); it stays above the main window as that window's transient. show(), not open():
// open() makes a dialog window-modal, and a window-modal dialog without a parent blocks nothing.
void showModal(QDialog* dialog)
{
    dialog->setWindowModality(Qt::ApplicationModal);
    QWidget* main = QApplication::activeWindow();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!main && w != dialog && w->isVisible() && !qobject_cast<QDialog*>(w))
            main = w;
    if (main && main != dialog && main->windowHandle()) {
        dialog->winId();  // the dialog's window exists from here on
        dialog->windowHandle()->setTransientParent(main->windowHandle());
    }
    dialog->show();
}

std::unique_ptr<QFileDialog> makeDialog(const QString& title)
{
    auto dialog = std::make_unique<QFileDialog>(nullptr, title);
    // Start where a writer keeps files, not in whatever folder the program was started from.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog->setDirectory(QFileInfo(documents).isDir() ? documents : QDir::homePath());
    return dialog;
}

// Awaits the dialog's answer; the dialog is deleted by the caller's unique_ptr after the await.
QCoro::Task<bool> runDialog(QDialog* dialog)
{
    showModal(dialog);
    const int result = co_await qCoro(dialog, &QDialog::finished);
    co_return result == QDialog::Accepted;
}

QCoro::Task<bool> askToReplace(const QString& path)
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Replace file?"),
                                             QStringLiteral("%1 already exists.\nDo you want to replace it?")
                                                 .arg(QFileInfo(path).fileName()),
                                             QMessageBox::Yes | QMessageBox::No);
    box->setDefaultButton(QMessageBox::No);
    showModal(box.get());
    co_await qCoro(box.get(), &QDialog::finished);
    co_return box->clickedButton() == box->button(QMessageBox::Yes);
}

class DesktopPlatform final : public PlatformSeam {
public:
    QString documentsFolder() override
    {
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }

    QCoro::Task<std::optional<PickedFile>> chooseFile(QString title, QString filterName, QStringList patterns) override
    {
        auto dialog = makeDialog(title);
        dialog->setFileMode(QFileDialog::ExistingFile);
        if (!patterns.isEmpty()) {
            // Qt wants "Label (*.a *.b)"; the caller's label may carry its own pattern list.
            QString label = filterName;
            label.remove(QRegularExpression(QStringLiteral("\\s*\\(.*\\)\\s*$")));
            if (label.isEmpty())
                label = QStringLiteral("Files");
            dialog->setNameFilter(QStringLiteral("%1 (%2)").arg(label, patterns.join(QLatin1Char(' '))));
        }
        if (!co_await runDialog(dialog.get()))
            co_return std::nullopt;
        const QList<QUrl> urls = dialog->selectedUrls();
        if (urls.isEmpty())
            co_return std::nullopt;
        const QUrl& url = urls.first();
        PickedFile picked;
        picked.localPath = url.isLocalFile() ? url.toLocalFile() : QString();
        picked.name = url.fileName();
        co_return picked;
    }

    QCoro::Task<std::optional<QUrl>> chooseFolder() override
    {
        auto dialog = makeDialog(QStringLiteral("Choose a folder"));
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        if (!co_await runDialog(dialog.get()))
            co_return std::nullopt;
        const QList<QUrl> urls = dialog->selectedUrls();
        if (urls.isEmpty())
            co_return std::nullopt;
        co_return urls.first();
    }

    QCoro::Task<std::optional<QString>> chooseSaveFile(QString title, QString suggestedName, QString defaultSuffix) override
    {
        auto dialog = makeDialog(title);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        // No filter: every file stays visible; the suffix is added when the name lacks it.
        if (!defaultSuffix.isEmpty())
            dialog->setDefaultSuffix(defaultSuffix);
        if (!suggestedName.isEmpty())
            dialog->selectFile(suggestedName);
        if (!co_await runDialog(dialog.get()))
            co_return std::nullopt;
        const QStringList files = dialog->selectedFiles();
        if (files.isEmpty() || files.first().isEmpty())
            co_return std::nullopt;
        QString path = files.first();
        // Native dialogs may ignore the default suffix; then the replace question is ours to ask.
        const QString dotSuffix = QLatin1Char('.') + defaultSuffix;
        if (!defaultSuffix.isEmpty() && !path.endsWith(dotSuffix, Qt::CaseInsensitive)) {
            path += dotSuffix;
            if (QFileInfo::exists(path) && !co_await askToReplace(path))
                co_return std::nullopt;
        }
        co_return path;
    }
};
} // namespace

std::unique_ptr<PlatformSeam> makeDesktopPlatform()
{
    return std::make_unique<DesktopPlatform>();
}

// Loading the user interface makes the real dialogs the default seam.
static const bool g_desktopIsDefault = [] {
    PlatformSeam::setDefaultFactory(&makeDesktopPlatform);
    return true;
}();
} // namespace plumleaf
