#include <windows.h>

#include "gui/session_lock.h"

namespace taotu::gui
{

namespace
{

// A named mutex in the session's own namespace ("Local\"): it lives while one process holds a
// handle to it, and the system closes the handles of a process that ends, crashed or killed.
class MutexClaim : public SessionLock
{
  public:
    explicit MutexClaim(HANDLE handle) : m_handle(handle) {}
    ~MutexClaim() override { CloseHandle(m_handle); }
    MutexClaim(const MutexClaim&) = delete;
    MutexClaim& operator=(const MutexClaim&) = delete;

  private:
    HANDLE m_handle;
};

} // namespace

QString SessionTag()
{
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    wchar_t user[257] = {};
    DWORD size = static_cast<DWORD>(std::size(user));
    if (!GetUserNameW(user, &size))
        user[0] = L'\0';
    // The user name only as far as it is plain: it becomes part of a pipe's and a mutex's name.
    QString plain;
    for (const QChar c : QString::fromWCharArray(user))
        plain += c.isLetterOrNumber() && c.unicode() < 128 ? c : QLatin1Char('_');
    return QString::number(session) + QLatin1Char('-') + plain;
}

std::unique_ptr<SessionLock> TakeSessionLock(const QString& name)
{
    const QString local = QStringLiteral("Local\\") + name;
    HANDLE handle = CreateMutexW(nullptr, FALSE, reinterpret_cast<const wchar_t*>(local.utf16()));
    if (handle == nullptr)
        return nullptr;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(handle);
        return nullptr;
    }
    return std::make_unique<MutexClaim>(handle);
}

} // namespace taotu::gui
