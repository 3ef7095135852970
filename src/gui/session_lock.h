#pragma once

#include <QString>
#include <memory>

// What the single-copy guard needs from the system, one file per system: a name for the user's
// desktop session and a claim on a name within it that the system itself gives up when the
// holder ends, however it ends. A process id left in a file is no such claim: a new wine session
// gives its first process the same id each time, so a copy that was killed would look alive.

namespace taotu::gui
{

class SessionLock
{
  public:
    virtual ~SessionLock() = default;
};

// Identifies the user and, where a user may have several desktop sessions, the session: the user
// id on Linux, the session id and user name on Windows. Plain characters only.
QString SessionTag();

// Claims name for this process; null when a live process holds it.
std::unique_ptr<SessionLock> TakeSessionLock(const QString& name);

} // namespace taotu::gui
