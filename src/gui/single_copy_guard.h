#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <memory>

// One running copy per user session: the first copy holds the session's lock (gui/session_lock.h)
// and listens on a local socket; a later copy finds the lock held, asks the first copy over the
// socket to bring its window back, and ends. The lock of a copy that crashed is free again.

namespace taotu::gui
{

class SessionLock;

class SingleCopyGuard : public QObject
{
    Q_OBJECT

  public:
    // key names the program; the user's session is added, so that each user may run one copy.
    explicit SingleCopyGuard(const QString& key, QObject* parent = nullptr);
    ~SingleCopyGuard() override;

    // True when this is the first copy; it then listens for later copies from now on.
    bool claim();
    // From a later copy: asks the first copy to restore its window. False when it could not be
    // reached within a short time.
    bool askFirstCopyToRestore();

    // The key the main window's title gives.
    static QString programKey();

  signals:
    // A later copy asked; runs on this object's thread.
    void restoreRequested();

  private:
    QString m_name;
    std::unique_ptr<SessionLock> m_lock;
    QLocalServer m_server;
};

} // namespace taotu::gui
