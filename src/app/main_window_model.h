#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "app/export_choice.h"
#include "runtime/text.h"
#include "runtime/web.h"

// The main window's controls as state, with the handlers of the controls. The Qt view and the
// command line drive it; workers read and write it from their own threads. One mutex guards
// everything, held only for short copies; every change is reported to one observer, called after
// the lock is released on the thread that made the change.

namespace taotu::app
{

class EventLoop;
class Shell;
using runtime::GbkText;

enum class Control {
    UrlListBox,
    SaveFolderBox,
    StyleSheetBox,
    LogBox,
    StatusLabel,
    CounterLabel,
    ScratchBox,
    ProgressBar,
    DownloadButton,
    DispatchTimer,
    Options,      // a check state or enabled state of an option box
    Message,      // a message box was shown
    PicturePanel, // the picture the batch saved last, which the panel shows
};

enum class Option {
    DownloadMainImages,
    DownloadDetailImages,
    DownloadOtherImages,
    SmartFolders,
    ShowItemTitle,
    ExportCsvPackage,
    SeparatePackages,
    CombinedPackage,
    StripHyperlinks,
    // Off: the main step leaves out site images and pictures it has already taken for the item.
    AllPictures,
    // On: an item's main video is saved beside its pictures.
    DownloadVideo,
};
inline constexpr int kOptionCount = 11;

struct Message {
    GbkText text;
    GbkText caption;
};

// A picture as the batch wrote it: the file, and the address it was fetched from.
struct SavedPicture {
    GbkText path;
    GbkText address;
};

// What is made again of every main and property picture once the batch has it: a copy fitted on
// white into fitWidth x fitHeight (0: none), a JPEG of every WebP, AVIF and PNG, each at
// jpegQuality.
struct PictureSettings {
    int fitWidth = 0;
    int fitHeight = 0;
    bool jpeg = false;
    int jpegQuality = 90;
};

// The size "--fit" and the window's box name: "taobao" (800 x 800, the marketplace's square on
// white), "shopify" (2048 x 2048, the size it recommends) or "WxH" with each side 1 to 10000;
// absent for anything else.
struct FitSize {
    int width = 0;
    int height = 0;
};
std::optional<FitSize> parseFitSize(std::string_view text);

// Where a reader of the LogBox stands: which emptying of the box it has seen and how many bytes
// since then.
struct LogCursor {
    std::uint64_t generation = 0;
    std::size_t offset = 0;
};

// What the LogBox gained since a cursor: either a piece to append, or, when the box was emptied
// or replaced meanwhile, its whole text to show instead.
struct LogPiece {
    bool replaced = false;
    GbkText text;
};

class MainWindowModel
{
  public:
    using Observer = std::function<void(Control)>;

    // All controls in their designed start state.
    MainWindowModel();

    // Replaces the observer. Returns only when no call of the previous observer is still running
    // on another thread, so the caller may destroy what that observer used; a call from inside
    // the observer does not wait for itself.
    void setObserver(Observer observer);
    // The loop that carries the dispatch timer; the timer period is forwarded to it.
    void attachEventLoop(EventLoop* loop);

    // Texts of UrlListBox, SaveFolderBox, StyleSheetBox, LogBox, StatusLabel, CounterLabel,
    // ScratchBox and the DownloadButton caption.
    GbkText text(Control control) const;
    void setText(Control control, std::string_view text);
    // Appends to a text; the StyleSheetBox empties itself right after any change.
    void appendText(Control control, std::string_view text);
    // The LogBox text from a byte offset on (empty when the offset is past its end).
    GbkText logFrom(std::size_t offset) const;
    // What the LogBox gained since cursor, which is moved to the end of the box.
    LogPiece logSince(LogCursor& cursor) const;

    bool enabled(Control control) const; // UrlListBox and DownloadButton
    void setEnabled(Control control, bool on);

    int progress() const;
    void setProgress(int position);

    int timerPeriod() const;
    // 0 stops the dispatch timer, a period above 0 arms it.
    void setTimerPeriod(int periodMs);

    // Check states, as a worker reads them at the moment a step needs them.
    bool checked(Option option) const;
    // Set from code: runs no click handler. Selecting one radio button deselects the other.
    void setChecked(Option option, bool on);
    bool optionEnabled(Option option) const;
    void setOptionEnabled(Option option, bool on);

    // The user clicks an option box: its state flips (a radio button is selected) and the
    // interplay rules run with the new state.
    void clickOption(Option option);

    // UrlListBox handlers.
    void urlListFocusIn();
    void urlListFocusOut();
    void urlListDoubleClick();
    // Files dropped onto the list: the drop text is one path, or several paths each followed by
    // CR LF. ".txt" replaces the list with the file's text, ".csv" appends the path as a line.
    void dropFiles(std::string_view dropText);
    // The LogBox's double-click empties it.
    void logDoubleClick();

    // Folder picking and opening go through the shell set here (none: the buttons do nothing).
    void setShell(Shell* shell);
    // BrowseButton: a picked folder becomes the save folder; a cancelled pick changes nothing.
    void clickBrowse();
    // OpenFolderButton: opens the save folder in the file browser.
    void clickOpenFolder();

    // The DownloadButton: its click runs the handler set here (StartBatch).
    void setDownloadHandler(std::function<void()> handler);
    void clickDownload();

    // Message boxes: recorded in order and reported to the observer.
    void showMessage(std::string_view text, std::string_view caption);
    std::vector<Message> messages() const;

    // The pace of the batches' item pages and API calls (the session's), as the sign-in settings
    // show it; the front end sets it whenever it sets the session's.
    void setPace(runtime::PaceSettings pace);
    runtime::PaceSettings pace() const;
    // The sign-in settings' line that tells it: "商品页间隔：1～3 秒", "商品页间隔：2 秒" or
    // "商品页间隔：不等待".
    GbkText paceLine() const;

    // The exports beside the CSV package, as the next batch takes them.
    ExportChoice exportChoice() const;
    void setExportChoice(ExportChoice choice);

    // The picture the batch saved last (empty path: none yet), in the order the log shows them.
    SavedPicture lastSavedPicture() const;
    void setLastSavedPicture(std::string_view path, std::string_view address);

    // The download archive the next batch uses (its path; empty: none): items it holds are
    // skipped, items whose every picture landed are recorded in it. Read at each batch start.
    GbkText downloadArchive() const;
    void setDownloadArchive(std::string_view path);

    // Read as a batch starts; changed by the window's control and the command line.
    PictureSettings pictureSettings() const;
    void setPictureSettings(const PictureSettings& settings);

  private:
    struct State {
        std::array<GbkText, 8> texts;
        bool urlListEnabled = true;
        bool downloadEnabled = true;
        int progress = 0;
        int timerPeriod = 0;
        std::array<bool, kOptionCount> checked{};
        std::array<bool, kOptionCount> optionEnabled{};
        std::vector<Message> messages;
        std::uint64_t logGeneration = 0;
        SavedPicture lastSaved;
        runtime::PaceSettings pace;
        GbkText downloadArchive;
        ExportChoice exports;
        PictureSettings pictures;
    };
    static int textIndex(Control control);
    void notify(Control control) const;
    void setTextLocked(Control control, std::string_view text);

    mutable std::mutex m_mutex;
    State m_state;
    Observer m_observer;
    mutable int m_observerCalls = 0; // calls of the observer running now, on any thread
    mutable std::condition_variable m_observerIdle;
    EventLoop* m_loop = nullptr;
    Shell* m_shell = nullptr;
    std::function<void()> m_downloadHandler;
};

// LF and CR LF line ends to CR LF, as text enters the list from a file, the terminal or a widget.
GbkText ToListLineEnds(std::string_view text);

} // namespace taotu::app
