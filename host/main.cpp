#include "main/app_identity.h"
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    plumleaf::setApplicationIdentity();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Plumleaf"));
    window.resize(1280, 720);
    window.show();
    return app.exec();
}
