/*
 * Keeps the store window's state in m_state behind m_mutex and tells one observer which control
 * has changed. A writer changes the state under the lock, releases it and then calls notify, so
 * the observer runs on the writer's own thread, which during a harvest is the worker. It is given
 * only the control and can read the new value back through the getters. After close the state can
 * still be written, but no observer hears of it.
 */
#include "store/store_link_model.h"

#include "app/text_catalogue.h"

namespace taotu::store
{

using namespace runtime;

// Tries each occurrence of line until one is bounded by line breaks or the ends of text. For line
// "a" in "a1\r\na\r\n", the match at 0 fails because "1" follows it; the one at 4 stands after
// "\n" and before "\r", so the result is true.
bool HasLine(std::string_view text, std::string_view line)
{
    if (line.empty())
        return false;
    for (std::size_t at = text.find(line); at != std::string_view::npos;
         at = text.find(line, at + 1)) {
        const bool startsLine = at == 0 || text[at - 1] == '\n';
        const std::size_t end = at + line.size();
        const bool endsLine = end == text.size() || text[end] == '\r' || text[end] == '\n';
        if (startsLine && endsLine)
            return true;
    }
    return false;
}

void StoreLinkModel::setObserver(Observer observer)
{
    // Lock order is m_observerMutex, then m_mutex. An observer that calls a getter takes them in
    // the same order, so notify must not be called with m_mutex held.
    std::lock_guard observerLock(m_observerMutex);
    std::lock_guard lock(m_mutex);
    if (!m_state.closed)
        m_observer = std::move(observer);
}

void StoreLinkModel::notify(StoreControl control) const
{
    std::lock_guard observerLock(m_observerMutex);
    // A copy runs, so an observer that closes the model does not destroy itself mid-call.
    const Observer observer = m_observer;
    if (observer)
        observer(control);
}

GbkText StoreLinkModel::State::*StoreLinkModel::textField(StoreControl control)
{
    switch (control) {
    case StoreControl::StoreAddressBox:
        return &State::address;
    case StoreControl::StoreCountLabel:
        return &State::countLabel;
    case StoreControl::StoreLinkBox:
        return &State::links;
    // A control without text gives null: text() then returns an empty string, and setText()
    // changes nothing and notifies nobody.
    default:
        return nullptr;
    }
}

GbkText StoreLinkModel::text(StoreControl control) const
{
    const auto field = textField(control);
    if (!field)
        return {};
    std::lock_guard lock(m_mutex);
    return m_state.*field;
}

void StoreLinkModel::setText(StoreControl control, std::string_view text)
{
    const auto field = textField(control);
    if (!field)
        return;
    {
        std::lock_guard lock(m_mutex);
        (m_state.*field).assign(text);
    }
    notify(control);
}

bool StoreLinkModel::fetchEnabled() const
{
    std::lock_guard lock(m_mutex);
    return m_state.fetchEnabled;
}

void StoreLinkModel::setFetchEnabled(bool on)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.fetchEnabled = on;
    }
    notify(StoreControl::StoreFetchButton);
}

// Test and change happen under one lock, so of two simultaneous clicks only one gets true. The
// winner has to call setFetchEnabled(true) later, or further clicks stay refused.
bool StoreLinkModel::claimFetch()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_state.fetchEnabled)
            return false;
        m_state.fetchEnabled = false;
    }
    notify(StoreControl::StoreFetchButton);
    return true;
}

int StoreLinkModel::progress() const
{
    std::lock_guard lock(m_mutex);
    return m_state.progress;
}

bool StoreLinkModel::progressVisible() const
{
    std::lock_guard lock(m_mutex);
    return m_state.progressVisible;
}

void StoreLinkModel::setProgress(int position)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.progress = position;
    }
    notify(StoreControl::StoreProgressBar);
}

void StoreLinkModel::setProgressVisible(bool visible)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.progressVisible = visible;
    }
    notify(StoreControl::StoreProgressBar);
}

int StoreLinkModel::linkCount() const
{
    std::lock_guard lock(m_mutex);
    return m_state.linkCount;
}

bool StoreLinkModel::addLink(std::string_view address)
{
    {
        std::lock_guard lock(m_mutex);
        // Whole lines are compared: item 10 is a new item even when item 101 is listed.
        if (HasLine(m_state.links, address))
            return false;
        // Counts the addresses added here, not the lines in the box, which setText can replace
        // without changing the count.
        ++m_state.linkCount;
        const auto& t = app::texts();
        m_state.countLabel =
            TxtJoin(t.storeCountOpen, IntToTxt(m_state.linkCount), t.storeCountClose);
        // A box the user left without a final line break still gets one line per address.
        if (!m_state.links.empty() && m_state.links.back() != '\n')
            m_state.links.append("\r\n");
        m_state.links.append(address);
        m_state.links.append("\r\n");
    }
    notify(StoreControl::StoreCountLabel);
    notify(StoreControl::StoreLinkBox);
    return true;
}

// Duplicates are looked for only in the box text, so a cleared address can be added again.
void StoreLinkModel::clickClear()
{
    {
        std::lock_guard lock(m_mutex);
        m_state.address.clear();
        m_state.links.clear();
    }
    notify(StoreControl::StoreAddressBox);
    notify(StoreControl::StoreLinkBox);
}

bool StoreLinkModel::clickConfirm(app::MainWindowModel& mainWindow)
{
    // Works on a copy, because showMessage and close lock m_mutex themselves.
    const GbkText links = text(StoreControl::StoreLinkBox);
    if (links.empty()) {
        showMessage(app::texts().storeNoLinks);
        return false;
    }
    mainWindow.setText(app::Control::UrlListBox, links);
    close();
    return true;
}

void StoreLinkModel::showMessage(std::string_view text)
{
    {
        std::lock_guard lock(m_mutex);
        m_state.messages.push_back({GbkText(text), app::texts().messageCaption});
    }
    notify(StoreControl::Message);
}

std::vector<app::Message> StoreLinkModel::messages() const
{
    std::lock_guard lock(m_mutex);
    return m_state.messages;
}

void StoreLinkModel::close()
{
    {
        std::lock_guard lock(m_mutex);
        // A repeated call leaves here, so the observer hears of the closing once.
        if (m_state.closed)
            return;
        m_state.closed = true;
    }
    // Raised after closed, so a worker that sees it set also finds closed() true.
    m_closing = true;
    notify(StoreControl::Window);
    // Waits for a call in progress on another thread, then no call starts again.
    std::lock_guard observerLock(m_observerMutex);
    m_observer = nullptr;
}

bool StoreLinkModel::closed() const
{
    std::lock_guard lock(m_mutex);
    return m_state.closed;
}

} // namespace taotu::store
