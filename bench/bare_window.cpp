// The yardstick of the start-up benchmark: the least a Qt Widgets program with one window and
// one button does before its window is mapped.
#include <QApplication>
#include <QDialog>
#include <QPushButton>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog window;
    window.resize(533, 293);
    QPushButton button(QStringLiteral("Start"), &window);
    button.move(186, 225);
    window.show();
    return window.exec();
}
