#include "gui/single_copy_guard.h"

#include <QCryptographicHash>
#include <QLocalSocket>

#include "app/text_catalogue.h"
#include "gui/session_lock.h"

namespace taotu::gui
{

namespace
{

constexpr char kRestore[] = "restore\n";
// A first copy that is busy starting up (or a loaded machine, or wine's first start in a new
// prefix) can take a few seconds to answer.
constexpr int kReachMs = 5000;

} // namespace

QString SingleCopyGuard::programKey()
{
    // The title names the program, as the original's guard did; a socket name must be short and
    // plain, so it goes in as a digest.
    const auto& title = app::texts().windowTitle;
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(title.data(), static_cast<int>(title.size())),
                                 QCryptographicHash::Sha256)
            .toHex()
            .left(16));
}

SingleCopyGuard::SingleCopyGuard(const QString& key, QObject* parent) : QObject(parent)
{
    m_name = QStringLiteral("taotu-%1-%2").arg(SessionTag(), key);
    connect(&m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = m_server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // Only the one request is understood; anything else is read and dropped.
                while (peer->canReadLine()) {
                    if (peer->readLine() == kRestore)
                        emit restoreRequested();
                }
                if (peer->bytesAvailable() > 64)
                    peer->abort();
            });
        }
    });
}

SingleCopyGuard::~SingleCopyGuard()
{
    m_server.close();
}

bool SingleCopyGuard::claim()
{
    m_lock = TakeSessionLock(m_name);
    if (!m_lock)
        return false;
    // The lock is ours, so a socket file left behind by a crashed copy can go.
    QLocalServer::removeServer(m_name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    m_server.listen(m_name);
    return true;
}

bool SingleCopyGuard::askFirstCopyToRestore()
{
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(kReachMs))
        return false;
    socket.write(kRestore);
    const bool sent = socket.waitForBytesWritten(kReachMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(kReachMs);
    return sent;
}

} // namespace taotu::gui
