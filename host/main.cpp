#include "main/app_identity.h"
#include <QApplication>
#include <QMainWindow>

#ifdef _WIN32
#include "win32/qt_host_glue.h"
#endif

int main(int argc, char** argv)
{
#ifdef _WIN32
    plumleaf::win32::WindowsProcess windowsProcess; // console and COM before Qt starts
#endif
    QApplication app(argc, argv);
    plumleaf::setApplicationIdentity();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Plumleaf"));
    window.resize(1280, 720);
#ifdef _WIN32
    plumleaf::win32::MainWindowGlue windowsGlue(window); // (10, 10), title-bar theme
#endif
    window.show();
    return app.exec();
}
