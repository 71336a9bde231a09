#pragma once
#include "platform/platform_seam.h"
#include <memory>

namespace plumleaf {
// The real seam: the system's documents folder and Qt's file dialogs, opened window-modal with
// open() and awaited (no nested event loops).
std::unique_ptr<PlatformSeam> makeDesktopPlatform();
} // namespace plumleaf
