// Kills a process that keeps saving a growing library at random moments and checks, after every
// kill, that what is stored is whole: the key and each copy hold one of the texts being saved.
#include "scripted_platform.h"
#include "services/book_service.h"
#include "services/preferences_store.h"
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QCoro/QCoroTask>
#include <gtest/gtest.h>
#include <csignal>
#include <random>

using namespace plumleaf;

namespace {
QByteArray sha1(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

std::optional<QByteArray> readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}
} // namespace

TEST(CrashSafety, KilledSavesLeaveAWholeLibrary)
{
    const int rounds = qEnvironmentVariableIsSet("PLUMLEAF_CRASH_ROUNDS") ? qEnvironmentVariableIntValue("PLUMLEAF_CRASH_ROUNDS") : 200;
    const QString writer = QStringLiteral(PLUMLEAF_BINARY_DIR "/tests/crash_writer");
    ASSERT_TRUE(QFileInfo(writer).isExecutable()) << "build the crash_writer target first";

    QTemporaryDir tmp;
    const QString docs = tmp.filePath(QStringLiteral("docs"));
    const QString usb = tmp.filePath(QStringLiteral("usb"));
    const QString db = tmp.filePath(QStringLiteral("prefs.sqlite3"));
    QDir().mkpath(docs);
    QDir().mkpath(usb);
    test::ScriptedPlatform::install(docs);
    PreferencesStore::setDatabasePathForTesting(db);
    const QString libraryCopy = docs + QStringLiteral("/plumleaf/plumleaf_books.json");
    const QString usbCopy = usb + QStringLiteral("/plumleaf_books.json");

    std::mt19937 rng(20240501);
    std::uniform_int_distribution<int> delayMs(0, 60);
    QSet<QByteArray> everAnnounced;
    std::optional<QByteArray> lastKey;
    int killedWhileSaving = 0;
    QElapsedTimer clock;
    clock.start();

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        PreferencesStore::closeForTesting();
        QProcess proc;
        proc.setProgram(writer);
        proc.setArguments({docs, db, usb});
        proc.start();
        ASSERT_TRUE(proc.waitForStarted());
        QByteArray out;
        while (!out.contains("READY\n")) {
            ASSERT_TRUE(proc.waitForReadyRead(30000)) << proc.readAllStandardError().toStdString();
            out += proc.readAllStandardOutput();
        }
        QThread::msleep(delayMs(rng));
        ::kill(pid_t(proc.processId()), SIGKILL);
        ASSERT_TRUE(proc.waitForFinished(30000));
        out += proc.readAllStandardOutput();
        ASSERT_EQ(proc.exitStatus(), QProcess::CrashExit) << "writer ended by itself: " << proc.readAllStandardError().toStdString();

        QSet<QByteArray> announced;
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("SAVING ") && line.size() == 7 + 40)
                announced.insert(line.mid(7));
        killedWhileSaving += announced.isEmpty() ? 0 : 1;
        everAnnounced += announced;

        // The key holds the text of the last completed save or of the one that was running.
        const std::optional<QString> key = PreferencesStore::getNow(QStringLiteral("plumleaf_books"));
        if (key) {
            const QByteArray keyHash = sha1(key->toUtf8());
            EXPECT_TRUE(announced.contains(keyHash) || (lastKey && *lastKey == keyHash));
            lastKey = keyHash;
        } else {
            EXPECT_FALSE(lastKey.has_value());
        }
        // A copy lags behind the key at most; it is never a text that was not being saved.
        for (const QString& copy : {libraryCopy, usbCopy}) {
            if (auto bytes = readFile(copy)) {
                EXPECT_TRUE(everAnnounced.contains(sha1(*bytes))) << copy.toStdString() << " is not a whole text";
            }
        }

        QCoro::waitFor(BookService::load());
        EXPECT_TRUE(BookService::loadNotice().isEmpty()) << BookService::loadNotice().toStdString();
        if (key) {
            EXPECT_EQ(fromUtf8(encodeLibrary(BookService::books())), *key);
        }
        if (HasFailure())
            break;
    }
    PreferencesStore::closeForTesting();
    PlatformSeam::install(nullptr);
    std::printf("crash safety: %d kills (%d during saves) in %.1f s, %lld distinct texts saved\n", rounds,
                killedWhileSaving, clock.elapsed() / 1000.0, qlonglong(everAnnounced.size()));
    EXPECT_GT(killedWhileSaving, rounds / 2);
}
