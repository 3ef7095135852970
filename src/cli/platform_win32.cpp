#include "cli/platform.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <windows.h>

#include "cli/cli.h"

namespace taotu::cli
{

namespace
{

std::wstring wideOf(const std::string& utf8)
{
    std::wstring wide;
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (size > 0) {
        wide.resize(static_cast<std::size_t>(size));
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                            size);
    }
    return wide;
}

std::string systemMessage(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
        return std::strerror(EACCES);
    default:
        return "system error " + std::to_string(error);
    }
}

} // namespace

SourceBytes readFileSource(const std::string& path)
{
    SourceBytes source;
    const DWORD attributes = GetFileAttributesW(wideOf(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        source.reason = "it is a folder";
        return source;
    }
    const HANDLE file =
        CreateFileW(wideOf(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        source.reason = systemMessage(GetLastError());
        return source;
    }
    char buffer[65536];
    while (source.reason.empty()) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            source.reason = systemMessage(GetLastError());
        } else if (got == 0) {
            break;
        } else if (source.bytes.size() + got > kMaxListBytes) {
            source.reason = "larger than 1 GiB";
        } else {
            source.bytes.append(buffer, got);
        }
    }
    CloseHandle(file);
    if (!source.reason.empty())
        source.bytes = std::string();
    return source;
}

// The console's control events, as Linux's signals: Ctrl+C and Ctrl+Break as SIGINT, closing the
// console, logging off and shutting down as SIGTERM. The system calls the handler on a thread of
// its own, so the batch is stopped from there as the Linux watcher does.
struct SignalWatch::State {
    std::function<void(int)> onSignal;
    std::atomic<int> received{0};
    std::mutex mutex;
    std::condition_variable over;
    bool done = false;
};

namespace
{

// The watch the handler serves. A handler holds g_watchMutex while it uses the watch, so a watch
// that goes away waits for a handler that is still calling it, as the Linux watch joins its
// thread; onSignal's captures die with the watch.
std::mutex g_watchMutex;
SignalWatch::State* g_watch = nullptr; // guarded by g_watchMutex
// Read without the lock, so that a second interrupt ends the process even while the first one's
// handler still waits for the batch to hand back.
std::atomic<int> g_received{0};

BOOL WINAPI onConsoleEvent(DWORD event);

} // namespace

SignalWatch::SignalWatch(std::function<void(int)> onSignal) : m_state(std::make_unique<State>())
{
    m_state->onSignal = std::move(onSignal);
    {
        std::lock_guard watchLock(g_watchMutex);
        g_watch = m_state.get();
        g_received = 0;
    }
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

SignalWatch::~SignalWatch()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->done = true;
        m_state->over.notify_all();
    }
    {
        std::lock_guard watchLock(g_watchMutex);
        g_watch = nullptr;
    }
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
}

int SignalWatch::received() const
{
    return m_state->received;
}

namespace
{

BOOL WINAPI onConsoleEvent(DWORD event)
{
    const bool closing =
        event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    const int signal = closing ? SIGTERM : SIGINT;
    // A second interrupt means the user will not wait for the running transfer.
    int none = 0;
    if (!g_received.compare_exchange_strong(none, signal))
        std::_Exit(128 + signal);
    std::lock_guard watchLock(g_watchMutex);
    SignalWatch::State* state = g_watch;
    if (state == nullptr) {
        g_received = 0;
        return FALSE;
    }
    state->received = signal;
    state->onSignal(signal);
    // The system ends the process when the handler of a closing console returns: wait for the
    // batch to hand back first, within the few seconds the system allows.
    if (closing) {
        std::unique_lock lock(state->mutex);
        state->over.wait_for(lock, std::chrono::milliseconds(4500), [&] { return state->done; });
    }
    return TRUE;
}

} // namespace

int startDesktopWindow(const std::vector<std::string>&, std::ostream& err)
{
    err << "taotu: the desktop window is not part of the Windows build" << std::endl;
    return kBadUsage;
}

} // namespace taotu::cli
