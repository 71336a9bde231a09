#include "platform/platform_seam.h"
#include "platform/desktop_platform.h"

namespace plumleaf {

static std::unique_ptr<PlatformSeam>& slot()
{
    static std::unique_ptr<PlatformSeam> seam;
    return seam;
}

PlatformSeam& PlatformSeam::current()
{
    auto& seam = slot();
    if (!seam)
        seam = makeDesktopPlatform();
    return *seam;
}

void PlatformSeam::install(std::unique_ptr<PlatformSeam> seam)
{
    slot() = seam ? std::move(seam) : makeDesktopPlatform();
}
} // namespace plumleaf
