#include "cli/platform.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <pthread.h>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli.h"

namespace taotu::cli
{

SourceBytes readFileSource(const std::string& path)
{
    SourceBytes source;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        source.reason = std::strerror(errno);
        return source;
    }
    struct stat info {
    };
    if (::fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode))
            source.reason = "it is a folder";
        else if (S_ISREG(info.st_mode))
            source.bytes.reserve(
                static_cast<std::size_t>(std::min<off_t>(info.st_size, kMaxListBytes)));
    }
    char buffer[65536];
    while (source.reason.empty()) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            source.reason = std::strerror(errno);
        } else if (source.bytes.size() + static_cast<std::size_t>(got) > kMaxListBytes) {
            source.reason = "larger than 1 GiB";
        } else {
            source.bytes.append(buffer, static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    if (!source.reason.empty())
        source.bytes = std::string();
    return source;
}

// SIGINT and SIGTERM, taken by a thread of their own while a batch runs: the handler may then do
// ordinary work (stop the batch, write to the log) that a signal handler could not. The signals
// are blocked in the calling thread before any worker starts, so every thread inherits the block
// and only the watcher receives them.
struct SignalWatch::State {
    std::function<void(int)> onSignal;
    sigset_t set;
    sigset_t previous;
    std::atomic<int> received{0};
    std::atomic<bool> done{false};
    std::thread thread;

    void watch()
    {
        while (true) {
            int signal = 0;
            if (sigwait(&set, &signal) != 0 || done)
                return;
            if (signal == SIGUSR1)
                continue;
            // A second interrupt means the user will not wait for the running transfer.
            if (received != 0)
                std::_Exit(128 + signal);
            received = signal;
            onSignal(signal);
        }
    }
};

SignalWatch::SignalWatch(std::function<void(int)> onSignal) : m_state(std::make_unique<State>())
{
    m_state->onSignal = std::move(onSignal);
    sigemptyset(&m_state->set);
    sigaddset(&m_state->set, SIGINT);
    sigaddset(&m_state->set, SIGTERM);
    sigaddset(&m_state->set, SIGUSR1); // only to wake the watcher when the batch is over
    pthread_sigmask(SIG_BLOCK, &m_state->set, &m_state->previous);
    m_state->thread = std::thread([state = m_state.get()] { state->watch(); });
}

SignalWatch::~SignalWatch()
{
    m_state->done = true;
    pthread_kill(m_state->thread.native_handle(), SIGUSR1);
    m_state->thread.join();
    pthread_sigmask(SIG_SETMASK, &m_state->previous, nullptr);
}

int SignalWatch::received() const
{
    return m_state->received;
}

int startDesktopWindow(const std::vector<std::string>& extra, std::ostream& err)
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    const std::filesystem::path window = self.parent_path() / "taotu-gui";
    if (ec || !std::filesystem::exists(window)) {
        err << "taotu: the desktop window is not installed next to this program ("
            << window.string() << ")" << std::endl;
        return kBadUsage;
    }
    std::vector<std::string> args{window.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::cout.flush();
    execv(argv[0], argv.data());
    err << "taotu: cannot start " << window.string() << ": " << std::strerror(errno) << std::endl;
    return kBadUsage;
}

} // namespace taotu::cli
