// Kills processes that keep saving a growing library at random moments and checks, after every
// kill, that what is stored is whole: the key and each copy hold one of the texts being saved,
// and loading gives back exactly the stored library.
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

// One writer with its own documents folder, database and save location. Two lanes run side by
// side so that both cores are busy while a writer starts up.
struct Lane {
    QString docs, usb, db;
    QSet<QByteArray> everAnnounced;
    std::optional<QByteArray> lastKey;
    std::unique_ptr<QProcess> proc;
    QByteArray out;

    explicit Lane(const QString& root)
        : docs(root + QStringLiteral("/docs")), usb(root + QStringLiteral("/usb")), db(root + QStringLiteral("/prefs.sqlite3"))
    {
        QDir().mkpath(docs);
        QDir().mkpath(usb);
    }

    void start(const QString& writer)
    {
        proc = std::make_unique<QProcess>();
        proc->setProgram(writer);
        proc->setArguments({docs, db, usb});
        proc->start();
        out.clear();
    }

    // Waits until the writer has begun its first save.
    bool waitUntilSaving()
    {
        while (!out.contains("SAVING ")) {
            if (!proc->waitForReadyRead(30000))
                return false;
            out += proc->readAllStandardOutput();
        }
        return true;
    }

    void kill()
    {
        ::kill(pid_t(proc->processId()), SIGKILL);
        proc->waitForFinished(30000);
        out += proc->readAllStandardOutput();
    }

    void verify()
    {
        ASSERT_EQ(proc->exitStatus(), QProcess::CrashExit) << proc->readAllStandardError().toStdString();
        QSet<QByteArray> announced;
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith("SAVING ") && line.size() == 7 + 40)
                announced.insert(line.mid(7));
        ASSERT_FALSE(announced.isEmpty());
        everAnnounced += announced;

        test::ScriptedPlatform::install(docs);
        PreferencesStore::setDatabasePathForTesting(db);

        // The key holds the text of the last completed save or of the one that was running.
        const std::optional<QString> key = PreferencesStore::getNow(QStringLiteral("plumleaf_books"));
        ASSERT_TRUE(key || !lastKey);
        if (key) {
            const QByteArray keyHash = sha1(key->toUtf8());
            EXPECT_TRUE(announced.contains(keyHash) || lastKey == keyHash);
            lastKey = keyHash;
        }
        // A copy may lag behind the key; it is never anything but a text that was being saved.
        for (const QString& copy : {docs + QStringLiteral("/plumleaf/plumleaf_books.json"), usb + QStringLiteral("/plumleaf_books.json")}) {
            if (auto bytes = readFile(copy)) {
                EXPECT_TRUE(everAnnounced.contains(sha1(*bytes))) << copy.toStdString() << " is not a whole text";
            }
        }

        QCoro::waitFor(BookService::load());
        EXPECT_TRUE(BookService::loadNotice().isEmpty()) << BookService::loadNotice().toStdString();
        if (key) {
            EXPECT_EQ(fromUtf8(encodeLibrary(BookService::books())), *key);
        }
        PreferencesStore::closeForTesting();
    }
};
} // namespace

TEST(CrashSafety, KilledSavesLeaveAWholeLibrary)
{
    const int kills = qEnvironmentVariableIsSet("PLUMLEAF_CRASH_ROUNDS") ? qEnvironmentVariableIntValue("PLUMLEAF_CRASH_ROUNDS") : 200;
    const QString writer = QStringLiteral(PLUMLEAF_BINARY_DIR "/tests/crash_writer");
    ASSERT_TRUE(QFileInfo(writer).isExecutable()) << "build the crash_writer target first";

    QTemporaryDir tmp;
    Lane lanes[] = {Lane(tmp.filePath(QStringLiteral("a"))), Lane(tmp.filePath(QStringLiteral("b")))};
    std::mt19937 rng(20240501);
    std::uniform_int_distribution<int> delayMs(0, 40);
    QElapsedTimer clock;
    clock.start();

    int done = 0;
    while (done < kills && !HasFailure()) {
        for (Lane& lane : lanes)
            lane.start(writer);
        for (Lane& lane : lanes) {
            ASSERT_TRUE(lane.waitUntilSaving()) << lane.proc->readAllStandardError().toStdString();
            QThread::msleep(delayMs(rng));
            lane.kill();
        }
        for (Lane& lane : lanes) {
            SCOPED_TRACE(done);
            lane.verify();
            ++done;
        }
    }
    PlatformSeam::install(nullptr);
    qlonglong texts = 0;
    for (const Lane& lane : lanes)
        texts += lane.everAnnounced.size();
    std::printf("crash safety: %d kills during saves in %.1f s, %lld distinct texts saved\n", done,
                clock.elapsed() / 1000.0, texts);
}
