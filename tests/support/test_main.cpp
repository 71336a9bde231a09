// gtest main for every test executable: a private HOME and XDG_RUNTIME_DIR (Qt and PulseAudio
// write there), the app's identity, and a QApplication (offscreen unless QT_QPA_PLATFORM is set).
#include "main/app_identity.h"
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdlib>

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/plumleaf-test-XXXXXX"));
    const QByteArray homePath = home.path().toUtf8();
    QDir().mkpath(home.path() + QStringLiteral("/run"));
    QFile::setPermissions(home.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("HOME", homePath.constData(), 1);
    setenv("XDG_RUNTIME_DIR", (homePath + "/run").constData(), 1);
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
        unsetenv(v);
    setenv("QT_QPA_PLATFORM", qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? qgetenv("QT_QPA_PLATFORM").constData() : "offscreen", 1);

    QApplication app(argc, argv);
    plumleaf::setApplicationIdentity();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
