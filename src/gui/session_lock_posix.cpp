#include <QDir>
#include <QLockFile>
#include <unistd.h>

#include "gui/session_lock.h"

namespace taotu::gui
{

namespace
{

// A lock file in the temporary folder; one left by a copy that crashed is taken over once the
// process it records no longer runs the program (on Linux a process id is not handed out again
// soon after).
class LockFileClaim : public SessionLock
{
  public:
    explicit LockFileClaim(const QString& path) : m_lock(path) {}
    bool take() { return m_lock.tryLock(0); }

  private:
    QLockFile m_lock;
};

} // namespace

QString SessionTag()
{
    return QString::number(getuid());
}

std::unique_ptr<SessionLock> TakeSessionLock(const QString& name)
{
    auto claim =
        std::make_unique<LockFileClaim>(QDir::temp().filePath(name + QStringLiteral(".lock")));
    if (!claim->take())
        return nullptr;
    return claim;
}

} // namespace taotu::gui
