// The launcher's artwork, compiled in from launcher/ui/art (made by tools/launcherart).
#pragma once

#include <QIcon>
#include <QPixmap>

namespace ovix::launcher {

inline constexpr int kLauncherIcon = 128;
inline constexpr int kBackgroundBitmap = 130;   // 466 x 197, the whole panel
inline constexpr int kCloseButtonBitmap = 132;  // 68 x 15, four faces of 17 x 15
inline constexpr int kRunButtonBitmap = 135;    // 300 x 28, four faces of 75 x 28

QPixmap LauncherBitmap(int id);
QIcon LauncherIcon();

}  // namespace ovix::launcher
