// The program icon, from the PNG renderings compiled into the program.
#pragma once

#include <QIcon>

namespace tavrik::ui {

// The icon at 48, 64, 128 and 256 pixels (resources ":/tavrik/icons/
// tavrik-<size>.png"), for QApplication::setWindowIcon.
QIcon application_icon();

}  // namespace tavrik::ui
