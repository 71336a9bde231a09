#include "main/single_instance.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace plumleaf {
namespace {
constexpr QByteArrayView kShowRequest = "show\n";
}

SingleInstance::SingleInstance(QString folder, QObject* parent)
    : QObject(parent),
      m_folder(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : std::move(folder))
{
    // A short name: socket paths are limited to about 100 bytes.
    const QByteArray hash = QCryptographicHash::hash(QDir(m_folder).absolutePath().toUtf8(), QCryptographicHash::Sha256);
    m_socketName = QStringLiteral("plumleaf-") + QString::fromLatin1(hash.toHex().left(24));
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // The only request there is; anything else from the peer is ignored.
                if (peer->canReadLine() && peer->readLine(64) == kShowRequest.toByteArray())
                    emit activationRequested();
                peer->disconnectFromServer();
            });
        }
    });
}

SingleInstance::~SingleInstance()
{
    m_server.close();
    delete m_lock;  // unlocks
}

bool SingleInstance::claim()
{
    QDir().mkpath(m_folder);
    delete m_lock;
    m_lock = new QLockFile(QDir(m_folder).filePath(QStringLiteral("plumleaf.lock")));
    // Only a lock whose process is gone counts as stale, however old it is.
    m_lock->setStaleLockTime(0);
    bool locked = m_lock->tryLock(0);
    // A lock that names this very process is one a dead process left behind: its PID was given to
    // this one (Windows reuses PIDs; Wine hands out the same ones on every start). Held by another
    // process it could not name ours.
    qint64 holder = 0;
    if (!locked && m_lock->error() == QLockFile::LockFailedError && m_lock->getLockInfo(&holder, nullptr, nullptr) &&
        holder == QCoreApplication::applicationPid() && m_lock->removeStaleLockFile())
        locked = m_lock->tryLock(0);
    if (locked) {
        // A socket file left by a crash would stop listen().
        QLocalServer::removeServer(m_socketName);
        m_server.listen(m_socketName);
        return true;
    }
    askRunningToShow();
    return false;
}

bool SingleInstance::askRunningToShow()
{
    // The running one may hold the lock and not listen yet (it is starting): try for a while.
    const QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_socketName);
        if (socket.waitForConnected(500)) {
            socket.write(kShowRequest.data(), kShowRequest.size());
            const bool sent = socket.waitForBytesWritten(1000);
            socket.waitForDisconnected(1000);
            return sent;
        }
        QThread::msleep(100);
    }
    return false;
}
} // namespace plumleaf
