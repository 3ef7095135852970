#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

// What the command line needs of the system, one implementation file per system: reading a list
// file by its name, the interrupt that ends a batch, and starting the desktop window.

namespace taotu::cli
{

// A list larger than this is no list someone wrote; /dev/zero, say, would never end.
constexpr std::size_t kMaxListBytes = std::size_t(1) << 30;

struct SourceBytes {
    std::string bytes;
    std::string reason; // why the source could not be read; empty when it was
};

// The whole file named by path (UTF-8); the reason in words when it cannot be read.
SourceBytes readFileSource(const std::string& path);

// While it lives, an interrupt (Ctrl+C; SIGINT or SIGTERM on Linux, Ctrl+C, Ctrl+Break or closing
// the console on Windows) calls onSignal once with the signal's number, on a thread of its own;
// a second interrupt ends the process at once.
class SignalWatch
{
  public:
    explicit SignalWatch(std::function<void(int)> onSignal);
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    int received() const;

    // Each system's own, in its implementation file.
    struct State;

  private:
    std::unique_ptr<State> m_state;
};

// Replaces or starts the desktop window beside this program with the arguments; returns the
// exit status when it could not.
int startDesktopWindow(const std::vector<std::string>& extra, std::ostream& err);

} // namespace taotu::cli
