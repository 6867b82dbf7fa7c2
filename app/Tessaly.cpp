// Program entry: the application, its title, the main window and the event loop.
#include "U_main.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QString::fromUtf8(SApplicationTitle));
    QApplication::setDesktopFileName(QStringLiteral("tessaly"));
    TQtDesktop desktop;
    TMain Main(desktop);
    Main.show();
    return QApplication::exec();
}
