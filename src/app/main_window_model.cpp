#include "app/main_window_model.h"

#include <algorithm>

#include "app/event_loop.h"
#include "app/shell.h"
#include "app/text_catalogue.h"
#include "runtime/files.h"

namespace taotu::app
{

using namespace runtime;

namespace
{

constexpr std::string_view kCrLf = "\r\n";

int idx(Option option)
{
    return static_cast<int>(option);
}

// The models whose observer this thread is running now, innermost last; an observer may change
// the model again, which calls the observer again on the same thread.
thread_local std::vector<const MainWindowModel*> t_observing;

} // namespace

// Puts a CR before each LF that lacks one: "a\nb" becomes "a\r\nb", while "a\r\nb" and a lone CR
// stay as they are. The reservation allows for one added byte in sixteen; text with more short
// lines just makes the string grow.
GbkText ToListLineEnds(std::string_view text)
{
    GbkText out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

// Options start checked apart from the three cleared at the end. Clearing SeparatePackages leaves
// CombinedPackage as the one selected package kind, which the radio group needs from the start.
MainWindowModel::MainWindowModel()
{
    const auto& t = texts();
    m_state.texts[textIndex(Control::UrlListBox)] = t.urlListPlaceholder;
    m_state.texts[textIndex(Control::StatusLabel)] = t.welcomeStatus;
    m_state.texts[textIndex(Control::CounterLabel)] = t.counterIdle;
    m_state.texts[textIndex(Control::DownloadButton)] = t.downloadCaption;
    m_state.optionEnabled.fill(true);
    m_state.checked.fill(true);
    m_state.checked[idx(Option::ShowItemTitle)] = false;
    m_state.checked[idx(Option::SeparatePackages)] = false;
    m_state.checked[idx(Option::AllPictures)] = false;
}

// Gives the slot of a control in m_state.texts, or -1 for a control that holds no text. Callers
// that pass a control from outside must test for -1 before indexing; those that name a listed
// control here need not.
int MainWindowModel::textIndex(Control control)
{
    switch (control) {
    case Control::UrlListBox:
        return 0;
    case Control::SaveFolderBox:
        return 1;
    case Control::StyleSheetBox:
        return 2;
    case Control::LogBox:
        return 3;
    case Control::StatusLabel:
        return 4;
    case Control::CounterLabel:
        return 5;
    case Control::ScratchBox:
        return 6;
    case Control::DownloadButton:
        return 7;
    default:
        return -1;
    }
}

// Once this returns, the old observer is no longer running on another thread, so what it refers to
// may be destroyed. The caller must therefore hold no lock that a running observer waits for.
void MainWindowModel::setObserver(Observer observer)
{
    std::unique_lock lock(m_mutex);
    m_observer = std::move(observer);
    // Calls made by this very thread cannot end while it waits here, so they are allowed to
    // remain. An observer that replaces itself has own = 1 and m_observerCalls = 1 and goes
    // straight on; with a second thread also inside, the count is 2 and it waits for that one.
    const auto own = std::count(t_observing.begin(), t_observing.end(), this);
    m_observerIdle.wait(lock, [&] { return m_observerCalls <= own; });
}

void MainWindowModel::attachEventLoop(EventLoop* loop)
{
    std::lock_guard lock(m_mutex);
    m_loop = loop;
}

// Must be called without m_mutex held, since it locks the mutex itself and the observer will
// usually read the model.
void MainWindowModel::notify(Control control) const
{
    Observer observer;
    {
        std::lock_guard lock(m_mutex);
        if (!m_observer)
            return;
        observer = m_observer;
        // Counted under the same lock that copies the observer; otherwise setObserver() could see
        // no call running while this thread still held the old copy.
        ++m_observerCalls;
    }
    // A destructor does the bookkeeping so that the count also drops when the observer throws;
    // otherwise setObserver() would wait forever. Nested calls end innermost first, so pop_back()
    // removes the entry of this call.
    struct CallEnd {
        const MainWindowModel* model;
        ~CallEnd()
        {
            t_observing.pop_back();
            {
                std::lock_guard lock(model->m_mutex);
                --model->m_observerCalls;
            }
            model->m_observerIdle.notify_all();
        }
    };
    t_observing.push_back(this);
    CallEnd end{this};
    observer(control);
}

GbkText MainWindowModel::text(Control control) const
{
    const int i = textIndex(control);
    if (i < 0)
        return {};
    std::lock_guard lock(m_mutex);
    return m_state.texts[i];
}

// The caller holds m_mutex and sends the notification after releasing it.
void MainWindowModel::setTextLocked(Control control, std::string_view text)
{
    const int i = textIndex(control);
    if (i >= 0)
        m_state.texts[i].assign(text);
}

void MainWindowModel::setText(Control control, std::string_view text)
{
    if (textIndex(control) < 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        // The style-sheet box empties itself whenever its text changes; nothing reads it.
        setTextLocked(control, control == Control::StyleSheetBox ? std::string_view{} : text);
        // Marks the log as replaced. Length alone would not show it when the new text is as long
        // as the old one or longer.
        if (control == Control::LogBox)
            ++m_state.logGeneration;
    }
    notify(control);
}

// Leaves logGeneration alone, so a cursor into the log stays good and its reader gets just the
// added text.
void MainWindowModel::appendText(Control control, std::string_view text)
{
    const int i = textIndex(control);
    if (i < 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (control == Control::StyleSheetBox)
            m_state.texts[i].clear();
        else
            m_state.texts[i].append(text);
    }
    notify(control);
}

GbkText MainWindowModel::logFrom(std::size_t offset) const
{
    std::lock_guard lock(m_mutex);
    const auto& log = m_state.texts[textIndex(Control::LogBox)];
    return offset < log.size() ? log.substr(offset) : GbkText{};
}

// Returns what was added since the cursor, then moves the cursor to the end. A cursor at
// generation 3, offset 10 gets the last 5 bytes of a 15-byte log; once setText() has made the
// generation 4, it gets the whole log with replaced set.
LogPiece MainWindowModel::logSince(LogCursor& cursor) const
{
    std::lock_guard lock(m_mutex);
    const auto& log = m_state.texts[textIndex(Control::LogBox)];
    LogPiece piece;
    if (cursor.generation != m_state.logGeneration || cursor.offset > log.size()) {
        piece.replaced = true;
        piece.text = log;
    } else {
        piece.text = log.substr(cursor.offset);
    }
    cursor = {m_state.logGeneration, log.size()};
    return piece;
}

bool MainWindowModel::enabled(Control control) const
{
    std::lock_guard lock(m_mutex);
    if (control == Control::UrlListBox)
        return m_state.urlListEnabled;
    if (control == Control::DownloadButton)
        return m_state.downloadEnabled;
    return true;
}

// Just two controls have a stored enabled state; for others this changes nothing and notifies
// nobody, matching enabled(), which reports them as true.
void MainWindowModel::setEnabled(Control control, bool on)
{
    {
        std::lock_guard lock(m_mutex);
        if (control == Control::UrlListBox)
            m_state.urlListEnabled = on;
        else if (control == Control::DownloadButton)
            m_state.downloadEnabled = on;
        else
            return;
    }
    notify(control);
}

int MainWindowModel::progress() const
{
    std::lock_guard lock(m_mutex);
    return m_state.progress;
}

void MainWindowModel::setProgress(int position)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.progress = position;
    }
    notify(Control::ProgressBar);
}

int MainWindowModel::timerPeriod() const
{
    std::lock_guard lock(m_mutex);
    return m_state.timerPeriod;
}

void MainWindowModel::setTimerPeriod(int periodMs)
{
    EventLoop* loop;
    {
        std::lock_guard lock(m_mutex);
        m_state.timerPeriod = periodMs > 0 ? periodMs : 0;
        loop = m_loop;
    }
    // Called after the mutex is released, so the loop's own lock is not taken inside the model's.
    if (loop)
        loop->setTimerPeriod(periodMs);
    notify(Control::DispatchTimer);
}

bool MainWindowModel::checked(Option option) const
{
    std::lock_guard lock(m_mutex);
    return m_state.checked[idx(option)];
}

// Sets the box alone, apart from the radio pair; the dependencies between options are applied in
// clickOption().
void MainWindowModel::setChecked(Option option, bool on)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.checked[idx(option)] = on;
        // One radio group: exactly one of the two package kinds is selected.
        if (option == Option::SeparatePackages)
            m_state.checked[idx(Option::CombinedPackage)] = !on;
        else if (option == Option::CombinedPackage)
            m_state.checked[idx(Option::SeparatePackages)] = !on;
    }
    notify(Control::Options);
}

bool MainWindowModel::optionEnabled(Option option) const
{
    std::lock_guard lock(m_mutex);
    return m_state.optionEnabled[idx(option)];
}

void MainWindowModel::setOptionEnabled(Option option, bool on)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.optionEnabled[idx(option)] = on;
    }
    notify(Control::Options);
}

void MainWindowModel::clickOption(Option option)
{
    {
        std::lock_guard lock(m_mutex);
        auto& c = m_state.checked;
        auto& e = m_state.optionEnabled;
        auto packageKinds = [&e](bool on) {
            e[idx(Option::SeparatePackages)] = on;
            e[idx(Option::CombinedPackage)] = on;
        };
        if (option == Option::SeparatePackages || option == Option::CombinedPackage) {
            // Clicking the kind already selected keeps it selected, unlike the other options,
            // which toggle.
            c[idx(Option::SeparatePackages)] = option == Option::SeparatePackages;
            c[idx(Option::CombinedPackage)] = option == Option::CombinedPackage;
        } else {
            const bool on = !c[idx(option)];
            c[idx(option)] = on;
            // The rules are one-way: turning an option back on restores nothing it turned off.
            switch (option) {
            case Option::ExportCsvPackage:
                // The export needs the detail images, so turning it on checks them too. The
                // package kinds can be chosen just while the export is on; disabling them keeps
                // their selection.
                if (on)
                    c[idx(Option::DownloadDetailImages)] = true;
                packageKinds(on);
                break;
            case Option::DownloadDetailImages:
                if (!on) {
                    c[idx(Option::ExportCsvPackage)] = false;
                    packageKinds(false);
                    c[idx(Option::StripHyperlinks)] = false;
                }
                break;
            case Option::SmartFolders:
                if (!on) {
                    c[idx(Option::ExportCsvPackage)] = false;
                    packageKinds(false);
                    c[idx(Option::ShowItemTitle)] = false;
                }
                break;
            case Option::ShowItemTitle:
                if (on)
                    c[idx(Option::SmartFolders)] = true;
                break;
            default:
                break;
            }
        }
    }
    notify(Control::Options);
}

// The placeholder is ordinary text in the list, recognised by comparison, so it has to be removed
// before the user types or a path is appended.
void MainWindowModel::urlListFocusIn()
{
    {
        std::lock_guard lock(m_mutex);
        auto& list = m_state.texts[textIndex(Control::UrlListBox)];
        if (list != texts().urlListPlaceholder)
            return;
        list.clear();
    }
    notify(Control::UrlListBox);
}

void MainWindowModel::urlListFocusOut()
{
    {
        std::lock_guard lock(m_mutex);
        auto& list = m_state.texts[textIndex(Control::UrlListBox)];
        if (list.empty()) {
            list = texts().urlListPlaceholder;
        } else {
            // Each pass about halves every run of line breaks.
            for (int pass = 0; pass < 99 && TxtFind(list, "\r\n\r\n") >= 1; ++pass)
                list = TxtReplace(list, "\r\n\r\n", "\r\n", true);
        }
    }
    notify(Control::UrlListBox);
}

void MainWindowModel::urlListDoubleClick()
{
    setText(Control::UrlListBox, "");
}

// A text file replaces the list with its contents, while a .csv file is added as a path on a line
// of its own. Other endings are ignored.
void MainWindowModel::dropFiles(std::string_view dropText)
{
    const GbkText ending = TxtRight(dropText, 4);
    if (ending == ".txt") {
        setText(Control::UrlListBox, ToListLineEnds(BinToTxt(FileReadAll(dropText))));
        urlListFocusIn();
    } else if (ending == ".csv") {
        // Comes before the append, so that the path does not end up behind the placeholder.
        urlListFocusIn();
        {
            std::lock_guard lock(m_mutex);
            auto& list = m_state.texts[textIndex(Control::UrlListBox)];
            if (!list.empty())
                list.append(kCrLf);
            list.append(dropText);
        }
        notify(Control::UrlListBox);
    }
}

void MainWindowModel::logDoubleClick()
{
    setText(Control::LogBox, "");
}

void MainWindowModel::setPace(runtime::PaceSettings pace)
{
    std::lock_guard lock(m_mutex);
    m_state.pace = pace;
}

runtime::PaceSettings MainWindowModel::pace() const
{
    std::lock_guard lock(m_mutex);
    return m_state.pace;
}

GbkText MainWindowModel::paceLine() const
{
    const runtime::PaceSettings now = pace();
    const auto& t = texts();
    if (now.off())
        return TxtJoin(t.signInPace, t.paceOff);
    auto seconds = [](std::chrono::milliseconds pause) {
        return RealToTxt(static_cast<double>(pause.count()) / 1000);
    };
    GbkText line = TxtJoin(t.signInPace, seconds(now.shortest));
    if (now.longest != now.shortest)
        line = TxtJoin(line, t.paceTo, seconds(now.longest));
    return TxtJoin(line, t.paceSeconds);
}

void MainWindowModel::setShell(Shell* shell)
{
    std::lock_guard lock(m_mutex);
    m_shell = shell;
}

// The folder dialog runs without the mutex, so other threads can go on using the model while it is
// open. An empty result leaves the save folder as it was.
void MainWindowModel::clickBrowse()
{
    Shell* shell;
    {
        std::lock_guard lock(m_mutex);
        shell = m_shell;
    }
    if (!shell)
        return;
    const GbkText picked = shell->ShellPickFolder(texts().pickFolderTitle);
    if (!picked.empty())
        setText(Control::SaveFolderBox, picked);
}

void MainWindowModel::clickOpenFolder()
{
    Shell* shell;
    {
        std::lock_guard lock(m_mutex);
        shell = m_shell;
    }
    // A save folder that does not exist simply fails to open; nothing is reported.
    if (shell)
        shell->ShellOpen(text(Control::SaveFolderBox));
}

void MainWindowModel::setDownloadHandler(std::function<void()> handler)
{
    std::lock_guard lock(m_mutex);
    m_downloadHandler = std::move(handler);
}

// A disabled button ignores the click. The handler runs on the calling thread without the mutex,
// so it may call setEnabled() to disable the button itself.
void MainWindowModel::clickDownload()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.downloadEnabled)
            return;
        handler = m_downloadHandler;
    }
    if (handler)
        handler();
}

void MainWindowModel::showMessage(std::string_view text, std::string_view caption)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.messages.push_back({GbkText(text), GbkText(caption)});
    }
    notify(Control::Message);
}

std::vector<Message> MainWindowModel::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_state.messages;
}

ExportChoice MainWindowModel::exportChoice() const
{
    std::lock_guard lock(m_mutex);
    return m_state.exports;
}

void MainWindowModel::setExportChoice(ExportChoice choice)
{
    std::lock_guard lock(m_mutex);
    m_state.exports = std::move(choice);
}

std::optional<FitSize> parseFitSize(std::string_view text)
{
    if (text == "taobao")
        return FitSize{800, 800};
    if (text == "shopify")
        return FitSize{2048, 2048};
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string_view::npos)
        return std::nullopt;
    auto side = [](std::string_view digits) -> int {
        if (digits.empty() || digits.size() > 5)
            return 0;
        int value = 0;
        for (char c : digits) {
            if (c < '0' || c > '9')
                return 0;
            value = value * 10 + (c - '0');
        }
        return value <= 10000 ? value : 0;
    };
    const int width = side(text.substr(0, x));
    const int height = side(text.substr(x + 1));
    if (width == 0 || height == 0)
        return std::nullopt;
    return FitSize{width, height};
}

PictureSettings MainWindowModel::pictureSettings() const
{
    std::lock_guard lock(m_mutex);
    return m_state.pictures;
}

void MainWindowModel::setPictureSettings(const PictureSettings& settings)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.pictures = settings;
    }
    notify(Control::Options);
}

SavedPicture MainWindowModel::lastSavedPicture() const
{
    std::lock_guard lock(m_mutex);
    return m_state.lastSaved;
}

// Path and address change under one lock, so lastSavedPicture() cannot return the path of one
// picture with the address of another.
void MainWindowModel::setLastSavedPicture(std::string_view path, std::string_view address)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.lastSaved = {GbkText(path), GbkText(address)};
    }
    notify(Control::PicturePanel);
}

GbkText MainWindowModel::downloadArchive() const
{
    std::lock_guard lock(m_mutex);
    return m_state.downloadArchive;
}

void MainWindowModel::setDownloadArchive(std::string_view path)
{
    std::lock_guard lock(m_mutex);
    m_state.downloadArchive = GbkText(path);
}

} // namespace taotu::app
