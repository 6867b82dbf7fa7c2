// Runs the window's tests inside one QApplication (offscreen unless a platform is named).
// With --screenshot=FOLDER it instead shows the window on the current platform and saves pictures of it
// (empty, filled, enlarged) as PNG files, for a person to compare with the design.
#include "FakeDesktop.h"
#include "U_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <cstdio>
#include <cstring>

namespace {

int SaveScreenshots(const QString& folder) {
    TFakeDesktop desktop;
    TMain window(desktop);
    window.show();
    QApplication::processEvents();
    auto save = [&](const char* name) {
        QApplication::processEvents();
        window.AlUpdate();
        const QString file = QDir(folder).filePath(QString::fromLatin1(name));
        if (!window.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return false;
        }
        std::printf("%s\n", qPrintable(file));
        return true;
    };
    if (!save("main-empty.png"))
        return 1;
    window.lstfiles->addItems({QStringLiteral("/home/user/Documents/facture-janvier.pdf"),
                               QStringLiteral("/home/user/Documents/facture-février.pdf")});
    window.SetItemIndex(1);
    window.EdFiledest->setText(QStringLiteral("/home/user/Documents/factures.pdf"));
    if (!save("main-filled.png"))
        return 1;
    window.resize(TMain::DesignClientWidth + 200, TMain::DesignClientHeight + 100);
    return save("main-enlarged.png") ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[]) {
    const char* screenshot = nullptr;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--screenshot=", 13) == 0)
            screenshot = argv[i] + 13;
    if (!screenshot && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // A test that closes the window must not end the application.
    QApplication::setQuitOnLastWindowClosed(false);
    if (screenshot)
        return SaveScreenshots(QString::fromLocal8Bit(screenshot));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
