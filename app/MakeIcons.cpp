// Build-time tool: writes the application's icon as PNG files for the desktop's icon theme.
#include "U_images.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <cstdio>

// Usage: MakeIcons <output folder>; writes <size>x<size>/apps/tessaly.png for each size.
int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fputs("usage: MakeIcons <output folder>\n", stderr);
        return 2;
    }
    for (int size : {48, 128, 256}) {
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        if (!QDir().mkpath(folder) ||
            !TImageList::Draw(TImageList::imgDocument, size).save(folder + QStringLiteral("/tessaly.png"))) {
            std::fprintf(stderr, "MakeIcons: cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    return 0;
}
