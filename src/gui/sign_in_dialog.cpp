#include "gui/sign_in_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/text_catalogue.h"
#include "gui/qt_text.h"

namespace taotu::gui
{

namespace
{

template <typename W> W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

SignInDialog::SignInDialog(const app::SignInSettings& settings,
                           std::vector<runtime::BrowserProfile> browsers, QWidget* parent)
    : QDialog(parent), m_browsers(std::move(browsers))
{
    const auto& t = app::texts();
    setObjectName(QStringLiteral("SignInDialog"));
    setWindowTitle(toQt(t.signInTitle));

    auto* state = new QGroupBox(toQt(t.signInState), this);
    m_none = named(new QRadioButton(toQt(t.signInNone), state), "SignInNone");
    m_browser = named(new QRadioButton(toQt(t.signInBrowser), state), "SignInBrowser");
    m_file = named(new QRadioButton(toQt(t.signInFile), state), "SignInFile");
    m_browserList = named(new QComboBox(state), "SignInBrowserList");
    for (const auto& b : m_browsers)
        m_browserList->addItem(QString::fromStdString(b.label), QString::fromStdString(b.choice));
    // A store chosen before and not found now (a profile folder, say) stays choosable.
    if (!settings.browser.empty() &&
        m_browserList->findData(QString::fromStdString(settings.browser)) < 0)
        m_browserList->addItem(QString::fromStdString(settings.browser),
                               QString::fromStdString(settings.browser));
    if (m_browserList->count() == 0)
        m_browserList->setPlaceholderText(toQt(t.signInNoBrowser));
    m_cookiesFile = named(new QLineEdit(QString::fromStdString(settings.cookiesFile), state),
                          "SignInCookiesFile");
    m_browse = named(new QPushButton(toQt(t.browseCaption), state), "SignInBrowseButton");
    connect(m_browse, &QPushButton::clicked, this, &SignInDialog::browseCookiesFile);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_cookiesFile, 1);
    fileRow->addWidget(m_browse);
    auto* stateLayout = new QFormLayout(state);
    stateLayout->addRow(m_none);
    stateLayout->addRow(m_browser, m_browserList);
    stateLayout->addRow(m_file, fileRow);

    m_userAgent =
        named(new QLineEdit(QString::fromStdString(settings.userAgent), this), "SignInUserAgent");
    m_userAgent->setPlaceholderText(QString::fromUtf8(app::kDefaultUserAgent));
    m_api = named(new QCheckBox(toQt(t.signInApi), this), "SignInApi");
    m_api->setChecked(settings.api);
    m_apiPause = named(new QDoubleSpinBox(this), "SignInApiPause");
    m_apiPause->setRange(0, 3600);
    m_apiPause->setDecimals(1);
    m_apiPause->setValue(settings.apiPause);

    auto* more = new QFormLayout;
    more->addRow(toQt(t.signInUserAgent), m_userAgent);
    more->addRow(m_api);
    more->addRow(toQt(t.signInApiPause), m_apiPause);

    auto* buttons =
        named(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this),
              "SignInButtons");
    connect(buttons, &QDialogButtonBox::accepted, this, &SignInDialog::tryAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(state);
    layout->addLayout(more);
    layout->addWidget(buttons);

    if (!settings.browser.empty())
        m_browserList->setCurrentIndex(
            m_browserList->findData(QString::fromStdString(settings.browser)));
    using Source = app::SignInSettings::Source;
    (settings.source == Source::Browser       ? m_browser
     : settings.source == Source::CookiesFile ? m_file
                                              : m_none)
        ->setChecked(true);
    for (QRadioButton* r : {m_none, m_browser, m_file})
        connect(r, &QRadioButton::toggled, this, &SignInDialog::updateEnabled);
    connect(m_api, &QCheckBox::toggled, this, &SignInDialog::updateEnabled);
    updateEnabled();
}

void SignInDialog::showPace(const QString& line)
{
    auto* shown = named(new QLabel(line, this), "SignInPace");
    if (auto* box = qobject_cast<QVBoxLayout*>(layout()))
        box->insertWidget(box->count() - 1, shown);
}

app::SignInSettings SignInDialog::settings() const
{
    app::SignInSettings s;
    using Source = app::SignInSettings::Source;
    s.source = m_browser->isChecked() ? Source::Browser
               : m_file->isChecked()  ? Source::CookiesFile
                                      : Source::None;
    // An empty list has no current data and yields an empty string. Browser and file are returned
    // whichever source is selected, so switching the source does not lose the other entry.
    s.browser = m_browserList->currentData().toString().toStdString();
    s.cookiesFile = m_cookiesFile->text().trimmed().toStdString();
    s.userAgent = m_userAgent->text().trimmed().toStdString();
    s.api = m_api->isChecked();
    s.apiPause = m_apiPause->value();
    return s;
}

void SignInDialog::updateEnabled()
{
    m_browserList->setEnabled(m_browser->isChecked());
    m_cookiesFile->setEnabled(m_file->isChecked());
    m_browse->setEnabled(m_file->isChecked());
    m_apiPause->setEnabled(m_api->isChecked());
}

void SignInDialog::browseCookiesFile()
{
    const auto& t = app::texts();
    QFileDialog picker(this, toQt(t.cookiesFileDialogTitle));
    picker.setObjectName(QStringLiteral("SignInCookiesFileDialog"));
    picker.setFileMode(QFileDialog::ExistingFile);
    picker.setNameFilter(toQt(t.cookiesFileFilter));
    const QString current = m_cookiesFile->text().trimmed();
    if (!current.isEmpty())
        picker.selectFile(current);
    if (picker.exec() != QDialog::Accepted || picker.selectedFiles().isEmpty())
        return;
    m_cookiesFile->setText(QDir::toNativeSeparators(picker.selectedFiles().constFirst()));
}

void SignInDialog::tryAccept()
{
    const app::SignInSettings chosen = settings();
    // A browser's store is read when the choice is applied (it may ask the keyring); a file is
    // read here, so that the user can pick another before the dialog closes.
    if (chosen.source == app::SignInSettings::Source::CookiesFile) {
        const app::SessionBuild build = app::SessionFromSettings(chosen);
        if (build.fault != app::SessionBuild::Fault::None) {
            QMessageBox box(QMessageBox::Warning, toQt(app::texts().signInRefusedCaption),
                            toQt(app::SignInProblemText(chosen, build)), QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("SignInRefusedBox"));
            box.exec();
            m_cookiesFile->setFocus();
            return;
        }
    }
    accept();
}

} // namespace taotu::gui
