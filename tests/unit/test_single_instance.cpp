#include "main/single_instance.h"
#include "wait_for.h"
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace plumleaf;

// A second start finds the first, asks it to come to the front and gives way; once the first
// is gone, the next start becomes the instance.
TEST(SingleInstance, SecondStartHandsOverToTheRunningOne)
{
    QTemporaryDir data;
    auto first = std::make_unique<SingleInstance>(data.path());
    ASSERT_TRUE(first->claim());
    QSignalSpy asked(first.get(), &SingleInstance::activationRequested);

    SingleInstance second(data.path());
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(asked.wait(10000));
    EXPECT_EQ(asked.count(), 1);

    first.reset();
    SingleInstance third(data.path());
    EXPECT_TRUE(third.claim());
}

// A lock left by a process that no longer runs (a crash) does not keep the app from starting:
// neither one naming a PID nobody has any more, nor one naming the PID this start was given
// (Windows reuses PIDs, and Wine gives a program the same one on every start).
TEST(SingleInstance, StaleLockOfACrashedRunIsTakenOver)
{
    QProcess gone;
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForStarted(10000));
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(10000));
    const QString thisProgram = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName();

    const struct {
        qint64 pid;
        QString program;
    } cases[] = {{deadPid, QStringLiteral("plumleaf")}, {QCoreApplication::applicationPid(), thisProgram}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid);
        QTemporaryDir data;
        QFile lock(QDir(data.path()).filePath(QStringLiteral("plumleaf.lock")));
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(c.pid) + "\n" + c.program.toUtf8() + "\n" + QSysInfo::machineHostName().toUtf8() + "\n");
        lock.close();

        SingleInstance next(data.path());
        EXPECT_TRUE(next.claim());
    }
}
