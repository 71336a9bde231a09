#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <optional>

namespace plumleaf {
// A file the user chose in the open-file dialog.
struct PickedFile {
    QString name;       // file name as the dialog reported it
    QString localPath;  // empty when the file is not a local file
};

// Everything that talks to the operating system's dialogs and folders. The app uses
// PlatformSeam::current(); tests install a scripted one that plays the user.
class PlatformSeam {
public:
    virtual ~PlatformSeam() = default;

    // The user's documents folder; empty when it cannot be had.
    virtual QString documentsFolder() = 0;
    // Choose one existing file. filterName e.g. "Files (*.png,*.jpg)", patterns e.g. {"*.png","*.jpg"}.
    virtual QCoro::Task<std::optional<PickedFile>> chooseFile(QString title, QString filterName, QStringList patterns) = 0;
    // Choose a folder; none when cancelled.
    virtual QCoro::Task<std::optional<QUrl>> chooseFolder() = 0;
    // Choose a file name to save to (asks before replacing); none when cancelled.
    virtual QCoro::Task<std::optional<QString>> chooseSaveFile(QString title, QString suggestedName, QString defaultSuffix) = 0;

    static PlatformSeam& current();
    // Replaces the current seam (tests); passing nullptr restores the default one.
    static void install(std::unique_ptr<PlatformSeam> seam);
    // The user interface registers the desktop seam (real dialogs) as the default. Without it
    // (a program built on the core alone) the default has the documents folder and no dialogs.
    static void setDefaultFactory(std::unique_ptr<PlatformSeam> (*factory)());
};
} // namespace plumleaf
