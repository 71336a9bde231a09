#pragma once
#include "platform/platform_seam.h"
#include <memory>

namespace plumleaf {
// The real seam: the system's documents folder and Qt's file dialogs, modal to the whole app and
// awaited (no nested event loops).
std::unique_ptr<PlatformSeam> makeDesktopPlatform();
} // namespace plumleaf
