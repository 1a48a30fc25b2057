#include "ui/app_icon.h"

#include <QString>

// The resources live in the static tavrik_ui library; naming their
// initialiser here keeps the linker from dropping them from the program.
static void init_icon_resources() { Q_INIT_RESOURCE(tavrik); }

namespace tavrik::ui {

QIcon application_icon() {
    init_icon_resources();
    QIcon icon;
    for (int size : {48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/tavrik/icons/tavrik-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace tavrik::ui
