#pragma once

#include <QDialog>
#include <vector>

#include "app/sign_in_settings.h"
#include "runtime/browser_cookies.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The sign-in settings: where the cookies come from (none, a browser profile found on this
// machine, a cookies file), the user agent and the marketplace API with its pause. Its widgets
// carry object names for the tests.

namespace taotu::gui
{

class SignInDialog : public QDialog
{
    Q_OBJECT

  public:
    SignInDialog(const app::SignInSettings& settings, std::vector<runtime::BrowserProfile> browsers,
                 QWidget* parent = nullptr);

    // What the dialog's widgets say now.
    app::SignInSettings settings() const;
    // A read-only line below the settings (the pace of item pages).
    void showPace(const QString& line);

  private:
    void updateEnabled();
    // The 浏览 button: a file picked in the file dialog becomes the cookies file.
    void browseCookiesFile();
    // OK: a cookies file that cannot be read is refused with the reason, and the dialog stays.
    void tryAccept();

    std::vector<runtime::BrowserProfile> m_browsers;
    QRadioButton* m_none = nullptr;
    QRadioButton* m_browser = nullptr;
    QRadioButton* m_file = nullptr;
    QComboBox* m_browserList = nullptr;
    QLineEdit* m_cookiesFile = nullptr;
    QPushButton* m_browse = nullptr;
    QLineEdit* m_userAgent = nullptr;
    QCheckBox* m_api = nullptr;
    QDoubleSpinBox* m_apiPause = nullptr;
};

} // namespace taotu::gui
