#pragma once

#include <QIcon>

namespace dorvel {

// The program's icon, built into the program (a PNG rendered from packaging/icons/dorvel-isp.svg,
// so that no image plugin is needed to show it).
QIcon ApplicationIcon();

// Makes it the icon of every window of the application: the main window and its dialogs take
// the application's icon unless they have their own.
void InstallApplicationIcon();

}  // namespace dorvel
