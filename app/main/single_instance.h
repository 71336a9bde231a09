#pragma once
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

namespace plumleaf {
// One running Plumleaf per user, so that two windows never save over each other's library.
// The first start holds a lock file in the per-user data folder and listens on a local socket;
// a later start asks that one to come to the front and ends. A lock left by a process that no
// longer runs (a crash) is taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder` holds the lock file (default: the per-user data folder); the socket's name is made
    // from its path, so every data folder has its own instance.
    explicit SingleInstance(QString folder = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one instance. False when another one holds the lock; it
    // has then been asked to show itself (or could not be reached), and this process should end.
    bool claim();

signals:
    // A later start asked this instance to bring its window to the front.
    void activationRequested();

private:
    bool askRunningToShow();
    QString m_folder;
    QString m_socketName;
    QLockFile* m_lock = nullptr;
    QLocalServer m_server;
};
} // namespace plumleaf
