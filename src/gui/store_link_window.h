#pragma once

#include <QDialog>
#include <atomic>
#include <memory>

#include "app/main_window_model.h"
#include "store/store_link_model.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace taotu::runtime
{
class WorkerRunner;
}

// The store link window. Its widgets sit at the designed places and only mirror the store link
// model; the harvest writes that model from its worker thread, and the changes come back here as
// queued refreshes on the window thread, several changes in a row folded into one. Closing the
// window closes the model, which stops the harvest at its next page, cuts off the page fetch in
// flight and ends every notification before the widgets go. Widgets carry the controls' names as
// object names.

namespace taotu::gui
{

class StoreLinkWindow : public QDialog
{
    Q_OBJECT

  public:
    // mainWindow: whose list the confirm button replaces. runner: where harvests run; it must
    // outlive the harvests, which may outlive this window by the moment their fetch takes to end.
    // session: what the harvest's requests go out as (the defaults when none).
    StoreLinkWindow(app::MainWindowModel& mainWindow, runtime::WorkerRunner& runner,
                    QWidget* parent = nullptr,
                    std::shared_ptr<runtime::WebSession> session = nullptr);
    ~StoreLinkWindow() override;

    store::StoreLinkModel& model() { return *m_model; }

  signals:
    // The widgets now show the model's state (after every refresh).
    void refreshed();

  public slots:
    // Every way the window closes (close box, Escape, confirm) ends here.
    void done(int result) override;

  private:
    void buildControls();
    void changed(store::StoreControl control);
    void refresh();
    void refreshAddress();
    void refreshLinks();
    void showNewMessages();
    void clickFetch();
    void clickConfirm();

    app::MainWindowModel& m_mainWindow;
    runtime::WorkerRunner& m_runner;
    // Shared with the running harvest, which keeps it alive until its last page.
    std::shared_ptr<store::StoreLinkModel> m_model;

    QLineEdit* m_address = nullptr;
    QPushButton* m_fetch = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_count = nullptr;
    QPushButton* m_clear = nullptr;
    QPushButton* m_confirm = nullptr;
    QPlainTextEdit* m_links = nullptr;

    // Changes not yet shown, one bit per control; a refresh is queued when the first one arrives.
    std::atomic<unsigned> m_pending{0};
    bool m_refreshing = false; // widgets being set from the model: their signals are not the user
    runtime::GbkText m_shownLinks; // what the link box shows, as the model's text
    std::size_t m_shownMessages = 0;
};

} // namespace taotu::gui
