// Program entry: the application, its title, the main window and the event loop.
#include "U_main.h"

#include "kpCstPDFDoc.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    InitializeApplication();
    QApplication::setDesktopFileName(QStringLiteral("tessaly"));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        SetScreenPixelsPerInch(static_cast<int32_t>(screen->logicalDotsPerInch()));
    TQtDesktop desktop;
    TMain Main(desktop);
    Main.show();
    return QApplication::exec();
}
