/*
 * Holds the one PlatformSeam the program talks to, made on first use by a replaceable default
 * factory. current() and install() share one slot, so a seam stays in force until the next
 * install(). Registering another factory leaves a seam that already exists untouched.
 */
#include "platform/platform_seam.h"
#include <QStandardPaths>

namespace plumleaf {
namespace {
// The seam of a program without a user interface: every dialog counts as cancelled.
class NoDialogsPlatform final : public PlatformSeam {
public:
    QString documentsFolder() override
    {
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    QCoro::Task<std::optional<PickedFile>> chooseFile(QString, QString, QStringList) override { co_return std::nullopt; }
    QCoro::Task<std::optional<QUrl>> chooseFolder() override { co_return std::nullopt; }
    QCoro::Task<std::optional<QString>> chooseSaveFile(QString, QString, QString) override { co_return std::nullopt; }
};

std::unique_ptr<PlatformSeam> makeNoDialogsPlatform()
{
    return std::make_unique<NoDialogsPlatform>();
}

// Set at compile time, so it is already valid while other static objects are being constructed.
std::unique_ptr<PlatformSeam> (*g_defaultFactory)() = &makeNoDialogsPlatform;

std::unique_ptr<PlatformSeam>& slot()
{
    static std::unique_ptr<PlatformSeam> seam;
    return seam;
}
} // namespace

PlatformSeam& PlatformSeam::current()
{
    auto& seam = slot();
    if (!seam)
        seam = g_defaultFactory();
    return *seam;
}

void PlatformSeam::install(std::unique_ptr<PlatformSeam> seam)
{
    // The old seam is destroyed here, so references taken earlier from current() must not be used
    // afterwards.
    slot() = seam ? std::move(seam) : g_defaultFactory();
}

void PlatformSeam::setDefaultFactory(std::unique_ptr<PlatformSeam> (*factory)())
{
    g_defaultFactory = factory ? factory : &makeNoDialogsPlatform;
}
} // namespace plumleaf
