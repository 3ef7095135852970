#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "app/main_window_model.h"
#include "runtime/text.h"
#include "runtime/web.h"

// The store link window's controls as state, with the handlers of its buttons. The window only
// mirrors it; the harvest writes it from its worker thread. One mutex guards the state, held only
// for short copies; every change is reported to one observer on the thread that made it.
//
// Closing the window closes the model: the harvest sees the cancel flag before its next page, and
// from the moment close() returns the observer is never called again, so a destroyed window is
// never written to. The observer must therefore not wait for the thread that closes the model.

namespace taotu::store
{

using runtime::GbkText;

enum class StoreControl {
    StoreAddressBox,
    StoreFetchButton, // enabled state
    StoreProgressBar, // position and visibility
    StoreCountLabel,
    StoreLinkBox,
    Message, // a message box was shown
    Window,  // the window was closed
};

class StoreLinkModel
{
  public:
    using Observer = std::function<void(StoreControl)>;

    // The window just created: StoreLinkCount 0, empty boxes, the fetch button enabled and the
    // progress bar hidden at 0.
    StoreLinkModel() = default;

    void setObserver(Observer observer);

    // Texts of StoreAddressBox, StoreCountLabel and StoreLinkBox; empty for other controls.
    GbkText text(StoreControl control) const;
    // The user edits a box, or a handler writes it.
    void setText(StoreControl control, std::string_view text);

    bool fetchEnabled() const;
    void setFetchEnabled(bool on);
    // The fetch button is clicked: true when it was enabled, and it is disabled from now on
    // until setFetchEnabled(true). At most one harvest runs because of this.
    bool claimFetch();

    int progress() const;
    bool progressVisible() const;
    void setProgress(int position);
    void setProgressVisible(bool visible);

    // Addresses added to StoreLinkBox since the window was created.
    int linkCount() const;
    // The duplicate test and the append as one step: when no line of StoreLinkBox is the address
    // itself, StoreLinkCount grows by one, StoreCountLabel tells the new count and the address is
    // appended as a line. False when the address was already listed.
    bool addLink(std::string_view address);

    // StoreClearButton: both boxes empty; the count and its label stay.
    void clickClear();
    // StoreConfirmButton: with an empty StoreLinkBox a message and false; otherwise the main
    // window's UrlListBox gets the text of StoreLinkBox, the window closes and true.
    bool clickConfirm(app::MainWindowModel& mainWindow);

    // Message boxes, caption "信息：", recorded in order.
    void showMessage(std::string_view text);
    std::vector<app::Message> messages() const;

    // The window closes (by its close box or by confirm). Returns after any observer call in
    // progress on another thread has ended.
    void close();
    bool closed() const;
    // Reads true from the moment close() begins: a fetch of the harvest that watches it ends at
    // once instead of running to its own time-out.
    const std::atomic<bool>& closing() const { return m_closing; }

    // The session the harvest's requests go out as: the front end's, or until it gives one a
    // session of the defaults. Set before a harvest starts.
    void setWebSession(std::shared_ptr<runtime::WebSession> session)
    {
        if (session)
            m_session = std::move(session);
    }
    const runtime::WebSession& webSession() const { return *m_session; }

  private:
    struct State {
        GbkText address;
        GbkText countLabel;
        GbkText links;
        bool fetchEnabled = true;
        int progress = 0;
        bool progressVisible = false;
        int linkCount = 0;
        bool closed = false;
        std::vector<app::Message> messages;
    };
    static GbkText State::*textField(StoreControl control);
    void notify(StoreControl control) const;

    mutable std::mutex m_mutex;
    State m_state;
    std::atomic<bool> m_closing{false};
    std::shared_ptr<runtime::WebSession> m_session = std::make_shared<runtime::WebSession>();
    // Held while the observer runs, so close() can wait for a call in progress; recursive because
    // an observer may change the model, which notifies again on the same thread.
    mutable std::recursive_mutex m_observerMutex;
    Observer m_observer;
};

// Whether text holds a line that is exactly line (lines end in CR LF, LF or the end of text).
bool HasLine(std::string_view text, std::string_view line);

} // namespace taotu::store
