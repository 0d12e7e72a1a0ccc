#include "ui/app_icon.h"

#include <QApplication>

// The resource lives in this static library; the program and the tests both link it.
static void InitIconResource() {
    Q_INIT_RESOURCE(dorvel_icons);
}

namespace dorvel {

QIcon ApplicationIcon() {
    InitIconResource();
    return QIcon(QStringLiteral(":/icons/dorvel-isp.png"));
}

void InstallApplicationIcon() {
    QApplication::setWindowIcon(ApplicationIcon());
}

}  // namespace dorvel
