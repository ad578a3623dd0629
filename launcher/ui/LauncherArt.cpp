#include "launcher/ui/LauncherArt.h"

#include <QString>

// The artwork is compiled into this static library; its registration must be called by name,
// or the linker may drop it.
static void RegisterLauncherArt() {
    static const bool registered = [] {
        Q_INIT_RESOURCE(launcher);
        return true;
    }();
    (void)registered;
}

namespace ovix::launcher {

QPixmap LauncherBitmap(int id) {
    RegisterLauncherArt();
    return QPixmap(QStringLiteral(":/launcher/art/bitmap%1.png").arg(id));
}

QIcon LauncherIcon() {
    RegisterLauncherArt();
    QIcon icon;
    for (int size : {16, 32, 48, 128, 256}) {
        icon.addFile(QStringLiteral(":/launcher/art/icon%1-%2.png").arg(kLauncherIcon).arg(size),
                     QSize(size, size));
    }
    return icon;
}

}  // namespace ovix::launcher
