#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

// One running copy per user: the first copy holds a lock file and listens on a local socket; a
// later copy finds the lock held, asks the first copy over the socket to bring its window back,
// and ends. A lock left by a copy that crashed is taken over (the lock file records its process).

namespace taotu::gui
{

class SingleCopyGuard : public QObject
{
    Q_OBJECT

  public:
    // key names the program; the user's id is added, so that each user may run one copy.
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
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};

} // namespace taotu::gui
