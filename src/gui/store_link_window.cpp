#include "gui/store_link_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

#include "app/text_catalogue.h"
#include "gui/look.h"
#include "gui/qt_text.h"
#include "store/store_harvest.h"

namespace taotu::gui
{

using store::StoreControl;

namespace
{

// The designed place of each control in the window's area: left, top, width, height.
struct Place {
    int left, top, width, height;
};

constexpr Place kAddressLabel{8, 16, 176, 24};
constexpr Place kAddress{168, 16, 360, 24};
constexpr Place kFetch{536, 16, 40, 24};
constexpr Place kExample{8, 48, 424, 56};
constexpr Place kProgress{440, 64, 136, 24};
constexpr Place kLinksLabel{8, 112, 112, 24};
constexpr Place kCount{136, 112, 256, 24};
constexpr Place kClear{400, 104, 48, 32};
constexpr Place kConfirm{480, 104, 88, 32};
constexpr Place kLinks{8, 140, 568, 300};

template <typename W> W* placed(W* widget, const char* name, const Place& at)
{
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(at.left, at.top, at.width, at.height);
    return widget;
}

unsigned bit(StoreControl control)
{
    return 1u << static_cast<unsigned>(control);
}

constexpr StoreControl kEveryControl[] = {
    StoreControl::StoreAddressBox, StoreControl::StoreFetchButton, StoreControl::StoreProgressBar,
    StoreControl::StoreCountLabel, StoreControl::StoreLinkBox,     StoreControl::Message,
    StoreControl::Window};

} // namespace

StoreLinkWindow::StoreLinkWindow(app::MainWindowModel& mainWindow, runtime::WorkerRunner& runner,
                                 QWidget* parent, std::shared_ptr<runtime::WebSession> session)
    : QDialog(parent), m_mainWindow(mainWindow), m_runner(runner),
      m_model(std::make_shared<store::StoreLinkModel>())
{
    m_model->setWebSession(std::move(session));
    setObjectName(QStringLiteral("StoreLinkWindow"));
    setWindowTitle(toQt(app::texts().storeWindowTitle));
    // The main window and its message boxes wait until this one closes.
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(591, 475);
    move(50, 50);
    buildControls();
    for (StoreControl control : kEveryControl)
        m_pending |= bit(control);
    refresh();
    // Called on the thread that changed the model, the harvest's included; it only queues.
    m_model->setObserver([this](StoreControl control) { changed(control); });
}

StoreLinkWindow::~StoreLinkWindow()
{
    // Waits for a notification in progress on the harvest's thread; none comes after it.
    m_model->close();
}

void StoreLinkWindow::buildControls()
{
    const auto& t = app::texts();

    auto* addressLabel =
        placed(new QLabel(toQt(t.storeAddressCaption), this), "label", kAddressLabel);
    m_address = placed(new QLineEdit(this), "StoreAddressBox", kAddress);
    // The label's designed box reaches under the address box; the box stays on top.
    addressLabel->lower();
    connect(m_address, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model->setText(StoreControl::StoreAddressBox, toGbk(text));
    });

    m_fetch = placed(new QPushButton(toQt(t.storeFetchCaption), this), "StoreFetchButton", kFetch);
    m_fetch->setAutoDefault(false);
    connect(m_fetch, &QPushButton::clicked, this, &StoreLinkWindow::clickFetch);

    auto* example = placed(new QLabel(toQt(t.storeExample), this), "StoreExampleLabel", kExample);
    example->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    example->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Four lines in the designed height need a smaller type.
    QFont small = example->font();
    small.setPixelSize(11);
    example->setFont(small);

    m_progress = placed(new QProgressBar(this), "StoreProgressBar", kProgress);
    m_progress->setRange(0, 100);

    placed(new QLabel(toQt(t.storeLinksCaption), this), "label", kLinksLabel);
    m_count = placed(new QLabel(this), "StoreCountLabel", kCount);

    m_clear = placed(new QPushButton(toQt(t.storeClearCaption), this), "StoreClearButton", kClear);
    m_clear->setAutoDefault(false);
    connect(m_clear, &QPushButton::clicked, this, [this] { m_model->clickClear(); });

    m_confirm =
        placed(new QPushButton(toQt(t.storeConfirmCaption), this), "StoreConfirmButton", kConfirm);
    m_confirm->setAutoDefault(false);
    connect(m_confirm, &QPushButton::clicked, this, &StoreLinkWindow::clickConfirm);

    m_links = placed(new QPlainTextEdit(this), "StoreLinkBox", kLinks);
    m_links->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_links->setTabChangesFocus(true);
    connect(m_links, &QPlainTextEdit::textChanged, this, [this] {
        if (m_refreshing)
            return;
        m_shownLinks = toGbk(m_links->toPlainText());
        m_model->setText(StoreControl::StoreLinkBox, m_shownLinks);
    });

    for (QLabel* l : findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        l->setFocusPolicy(Qt::NoFocus);
        l->setAttribute(Qt::WA_TranslucentBackground);
    }
    m_progress->setFocusPolicy(Qt::NoFocus);
    setTabOrder(m_address, m_fetch);
    setTabOrder(m_fetch, m_clear);
    setTabOrder(m_clear, m_confirm);
    setTabOrder(m_confirm, m_links);
    m_address->setFocus();
}

void StoreLinkWindow::done(int result)
{
    // The harvest stops before the window goes: its fetch in flight ends at once.
    m_model->close();
    QDialog::done(result);
}

void StoreLinkWindow::changed(StoreControl control)
{
    // Only the first change since the last refresh queues one; the refresh shows them all. A
    // refresh still queued when the window is destroyed is dropped with it.
    if (m_pending.fetch_or(bit(control)) == 0)
        QMetaObject::invokeMethod(this, &StoreLinkWindow::refresh, Qt::QueuedConnection);
}

void StoreLinkWindow::refresh()
{
    const unsigned pending = m_pending.exchange(0);
    auto has = [pending](StoreControl control) { return (pending & bit(control)) != 0; };
    if (has(StoreControl::StoreAddressBox))
        refreshAddress();
    if (has(StoreControl::StoreFetchButton))
        m_fetch->setEnabled(m_model->fetchEnabled());
    if (has(StoreControl::StoreProgressBar)) {
        m_progress->setValue(m_model->progress());
        m_progress->setVisible(m_model->progressVisible());
    }
    if (has(StoreControl::StoreCountLabel))
        m_count->setText(toQt(m_model->text(StoreControl::StoreCountLabel)));
    if (has(StoreControl::StoreLinkBox))
        refreshLinks();
    if (has(StoreControl::Message))
        showNewMessages();
    if (has(StoreControl::Window) && m_model->closed() && isVisible())
        close();
    emit refreshed();
}

void StoreLinkWindow::refreshAddress()
{
    const QString text = toQt(m_model->text(StoreControl::StoreAddressBox));
    // The box already shows what the user typed; setting it again would move the cursor.
    if (m_address->text() != text)
        m_address->setText(text);
}

void StoreLinkWindow::refreshLinks()
{
    const runtime::GbkText links = m_model->text(StoreControl::StoreLinkBox);
    if (links == m_shownLinks)
        return;
    m_refreshing = true;
    if (!m_shownLinks.empty() && links.starts_with(m_shownLinks)) {
        // A harvest only appends: the new lines are added, not the whole box set again, so a
        // shop of thousands of items costs no more than its lines.
        QTextCursor end(m_links->document());
        end.movePosition(QTextCursor::End);
        end.insertText(toQt(std::string_view(links).substr(m_shownLinks.size())));
    } else {
        m_links->setPlainText(toQt(links));
    }
    m_shownLinks = links;
    m_refreshing = false;
    // The newest line in view.
    m_links->verticalScrollBar()->setValue(m_links->verticalScrollBar()->maximum());
}

void StoreLinkWindow::showNewMessages()
{
    if (m_model->closed())
        return;
    ShowNewMessages(this, m_model->messages(), m_shownMessages);
}

void StoreLinkWindow::clickFetch()
{
    // The button's own state decides (a disabled button or a second Return starts nothing).
    store::StoreFetchClicked(m_model, m_runner);
}

void StoreLinkWindow::clickConfirm()
{
    if (m_model->clickConfirm(m_mainWindow))
        accept();
}

} // namespace taotu::gui
