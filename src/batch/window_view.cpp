#include "batch/window_view.h"

#include <new>
#include <utility>

#include "app/text_catalogue.h"
#include "runtime/text.h"

namespace taotu::batch
{

using app::Control;
using app::texts;

void WindowView::lineEvent(const LineEvent& event)
{
    const auto& t = texts();
    std::visit(
        [&](const auto& body) {
            using Body = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<Body, LineBegan>) {
                m_model.setText(Control::DownloadButton, t.downloadingCaption);
                if (body.kind == LineKind::Item) {
                    m_model.setEnabled(Control::DownloadButton, false);
                    m_model.setText(Control::CounterLabel, "");
                }
            } else if constexpr (std::is_same_v<Body, StepBegan>) {
                m_model.setText(Control::StatusLabel, body.status);
            } else if constexpr (std::is_same_v<Body, Progress>) {
                m_model.setProgress(body.position);
            } else if constexpr (std::is_same_v<Body, OutcomeEvent>) {
                const Outcome& o = body.outcome;
                if (const GbkText text = renderOutcome(o); !text.empty())
                    m_model.appendText(Control::LogBox, text);
                // The picture panel follows the log: a line run ahead shows its pictures in its
                // turn.
                if (o.kind == OutcomeKind::Saved && !o.path.empty())
                    m_model.setLastSavedPicture(o.path, o.subject);
                if (talliedAs(o.kind) == Tally::Written) {
                    int counted = 0;
                    {
                        std::lock_guard lock(m_mutex);
                        if (m_counterLine != event.line) {
                            m_counterLine = event.line;
                            m_counted = 0;
                        }
                        counted = ++m_counted;
                    }
                    m_model.setText(Control::CounterLabel,
                                    runtime::TxtJoin(t.counterOpen, runtime::IntToTxt(counted),
                                                     t.counterClose));
                }
            } else if constexpr (std::is_same_v<Body, Note>) {
                if (const GbkText text = renderLog(event); !text.empty())
                    m_model.appendText(Control::LogBox, text);
            } else if constexpr (std::is_same_v<Body, DescriptionShown>) {
                m_model.setText(Control::ScratchBox, body.text);
            } else if constexpr (std::is_same_v<Body, StyleSheetListed>) {
                m_model.appendText(Control::StyleSheetBox,
                                   runtime::TxtJoin(body.address, "\r\n\r\n"));
            } else if constexpr (std::is_same_v<Body, LineDone>) {
                m_model.setText(Control::DownloadButton, t.downloadCaption);
            } else if constexpr (std::is_same_v<Body, BatchRefused>) {
                m_model.showMessage(renderRefusal(body), t.messageCaption);
            }
        },
        event.body);
}

void LineEventHub::add(LineListener* listener)
{
    if (listener)
        m_listeners.push_back(listener);
}

void LineEventHub::lineEvent(const LineEvent& event)
{
    for (LineListener* listener : m_listeners) {
        // A listener that fails must not keep the others, or the line, from going on.
        try {
            listener->lineEvent(event);
        } catch (const std::bad_alloc&) {
            noteLost(event.line, true);
        } catch (...) {
            noteLost(event.line, false);
        }
    }
}

void LineEventHub::noteLost(int line, bool outOfMemory)
{
    std::lock_guard lock(m_lostMutex);
    if (!m_lost)
        m_lost = Lost{line, outOfMemory};
}

std::optional<LineEventHub::Lost> LineEventHub::takeLost()
{
    std::lock_guard lock(m_lostMutex);
    return std::exchange(m_lost, std::nullopt);
}

} // namespace taotu::batch
