#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/sign_in_settings.h"
#include "fixture/browser_store.h"
#include "fixture/fixture_server.h"
#include "fixture/mtop_fixture.h"
#include "fixture/test_paths.h"
#include "gui/desktop_program.h"
#include "gui/sign_in_dialog.h"
#include "runtime/encoding.h"

namespace taotu::testing
{

namespace fs = std::filesystem;
using gui::DesktopProgram;

namespace
{

// Takes the place of the desktop: ShellOpen notes the target and reports success without launching
// anything, and the folder picker returns an empty text. The lock keeps two ShellOpen calls on
// different threads from changing the list at once.
class RecordingShell : public app::Shell
{
  public:
    std::vector<std::string> opened;
    std::mutex mutex;

    app::GbkText ShellPickFolder(std::string_view) override { return {}; }
    bool ShellOpen(std::string_view target) override
    {
        std::lock_guard lock(mutex);
        opened.emplace_back(target);
        return true;
    }
};

// Sets an environment variable for the life of the object, or removes it when the value is
// nullopt, and puts the old state back at the end. Only the pointer to the name is kept, so the
// name must outlive the object; the callers here pass literals.
class EnvScope
{
  public:
    EnvScope(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        // The old value is copied before setenv runs, because the storage getenv points to may
        // change with the environment.
        if (const char* old = std::getenv(name))
            m_old = old;
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
    // A variable that did not exist before is removed again, not left behind as an empty string,
    // which programs may treat differently.
    ~EnvScope() { m_old ? setenv(m_name, m_old->c_str(), 1) : unsetenv(m_name); }

  private:
    const char* m_name;
    std::optional<std::string> m_old;
};

QString q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Finds a visible top-level widget by type and object name, or gives nullptr. A hidden window does
// not count, so the result can be polled to see a box appear and also to check that none is up.
template <typename W> W* topLevel(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* found = qobject_cast<W*>(w);
            found && found->isVisible() && found->objectName() == QLatin1String(name))
            return found;
    return nullptr;
}

// Holds a server thread until the test lets it go; let go at the latest when the gate goes, so
// that a failed check never leaves the server waiting on it.
class Gate
{
  public:
    // Held through a shared_ptr, so a server callback can keep the state alive without referring
    // to the Gate itself. The mutex guards open; waiting is atomic because the test polls it
    // without taking the mutex.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        std::atomic<bool> waiting{false};
    };
    ~Gate() { release(); }
    // Waits, on the calling thread, until released.
    static void hold(State& state)
    {
        // Set before the lock is taken, so the test may see it just before the thread really
        // sleeps. A release in that gap is not lost, since the wait below looks at open first.
        state.waiting = true;
        std::unique_lock lock(state.mutex);
        // The predicate lets a thread through at once if the gate was released earlier, and sends
        // it back to sleep after a spurious wake-up.
        state.changed.wait(lock, [&] { return state.open; });
    }
    // Nothing sets open back to false, so a gate works once: later calls to hold pass straight
    // through, and releasing twice does no harm.
    void release()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->open = true;
        }
        m_state->changed.notify_all();
    }
    std::shared_ptr<State> state() const { return m_state; }
    bool waiting() const { return m_state->waiting; }

  private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Opens a gate when the batch's given line has ended.
class LineEndedGate : public batch::LineListener
{
  public:
    LineEndedGate(int line, Gate& gate) : m_line(line), m_gate(gate) {}
    void lineEvent(const batch::LineEvent& event) override
    {
        if (event.line == m_line && std::holds_alternative<batch::LineEnded>(event.body))
            m_gate.release();
    }

  private:
    int m_line;
    Gate& m_gate;
};

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa".
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

void clickDownload(DesktopProgram& program)
{
    QTest::mouseClick(program.window().findChild<QPushButton*>(QStringLiteral("DownloadButton")),
                      Qt::LeftButton);
}

// A window's surroundings for the marketplace's API: a home and settings of its own, and the
// fixture as the API (over TLS, under the test's authority) and as every picture host.
struct ApiSurroundings {
    // Static because it runs while the members are still being initialised; it may use only the
    // scratch folder it is handed. The folder has to exist before the certificates are written
    // into it.
    static TestCertificates certificates(const TempFolder& scratch)
    {
        fs::create_directories(scratch.path() / "certs");
        return makeTestCertificates((scratch.path() / "certs").string(), {MtopFixture::kHost});
    }

    // The order of these members matters, as they are initialised from top to bottom: the folders
    // before the variables that name them, the certificates before TLS, the server before the
    // environments and the API fixture that refer to it. They go in reverse, so HOME is restored
    // before its folder disappears.
    TempFolder home, save, scratch;
    EnvScope homeScope{"HOME", home.str()};
    EnvScope config{"XDG_CONFIG_HOME", (home.path() / ".config").string()};
    FixtureServer server;
    TestCertificates made = certificates(scratch);
    // Stays false if the certificates could not be made, and then TLS is not tried. The tests
    // check it first, so a missing tool shows up as a clear message and not as a timeout.
    bool tls = made.ok && server.enableTls(made.certFile, made.keyFile);
    ProxyEnvironment proxy{server};
    HttpsEnvironment https{server, made.caFile};
    MtopFixture mtop{server, "tok1"};

    ApiSurroundings() { server.servePicturesForAnyAddress(); }

    // Signed in with the cookies file, the API on, no pause.
    static app::SignInSettings apiSettings(const std::string& cookiesFile)
    {
        app::SignInSettings settings;
        settings.source = app::SignInSettings::Source::CookiesFile;
        settings.cookiesFile = cookiesFile;
        settings.api = true;
        settings.apiPause = 0;
        return settings;
    }

    // Signs the window in so, and presses download over item into the save folder.
    void startBatch(DesktopProgram& program, const std::string& cookiesFile,
                    const std::string& item)
    {
        // The sign-in and the save folder are set before the click, because the batch starts with
        // whatever is in force at that moment.
        program.window().show();
        program.applySignIn(apiSettings(cookiesFile), false);
        program.model().setText(app::Control::SaveFolderBox, save.str());
        auto* list = program.window().findChild<QPlainTextEdit*>(QStringLiteral("UrlListBox"));
        list->setFocus(Qt::MouseFocusReason);
        list->setPlainText(QString::fromStdString(item));
        clickDownload(program);
    }
};

QString signInText(DesktopProgram& program)
{
    return program.window().findChild<QPushButton*>(QStringLiteral("SignInButton"))->text();
}

} // namespace

class SignInTest : public QObject
{
    Q_OBJECT

  private slots:
    void theSettingsDialogChoosesABrowserAndTheChoicePersists()
    {
        TempFolder home;
        const EnvScope homeScope("HOME", home.str());
        const EnvScope config("XDG_CONFIG_HOME", (home.path() / ".config").string());
        {
            Sql store(home.path() / ".config" / "chromium" / "Default" / "Cookies");
            chromiumTables(store, 24, 24);
            store.chromiumRow(".taobao.com", "cookie2", "",
                              encryptChromiumValue("gui-secret", "peanuts", ".taobao.com", true),
                              0);
        }
        RecordingShell shell;
        {
            DesktopProgram program(&shell);
            program.window().show();
            QCOMPARE(signInText(program), q("未登录"));

            // The dialog is modal: the clicks come from the event loop while it runs.
            bool clicked = false;
            QTimer::singleShot(0, [&] {
                auto* dialog = topLevel<gui::SignInDialog>("SignInDialog");
                QVERIFY(dialog);
                auto* list = dialog->findChild<QComboBox*>(QStringLiteral("SignInBrowserList"));
                QVERIFY(!list->isEnabled());
                QTest::mouseClick(dialog->findChild<QRadioButton*>(QStringLiteral("SignInBrowser")),
                                  Qt::LeftButton);
                QVERIFY(list->isEnabled());
                QCOMPARE(list->currentText(), q("Chromium (Default)"));
                // The pace of item pages is shown, read only: the batches' default.
                auto* pace = dialog->findChild<QLabel*>(QStringLiteral("SignInPace"));
                QVERIFY(pace);
                QCOMPARE(pace->text(), q("商品页间隔：1～3 秒"));
                auto* buttons =
                    dialog->findChild<QDialogButtonBox*>(QStringLiteral("SignInButtons"));
                QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
                clicked = true;
            });
            QAction* action =
                program.window().popupMenu()->findChild<QAction*>(QStringLiteral("SignInAction"));
            QVERIFY(action);
            QCOMPARE(action->text(), q("登录设置…"));
            action->trigger();
            QVERIFY(clicked);
            QCOMPARE(signInText(program), q("已登录：Chromium (Default)"));
            QCOMPARE(program.signInSettings().source, app::SignInSettings::Source::Browser);
        }
        // Saved as the store's name, never a cookie; the next start signs in the same way.
        const fs::path saved = home.path() / ".config" / "taotu" / "sign-in.conf";
        QVERIFY(fs::exists(saved));
        QVERIFY(readFile(saved).find("browser=chromium:Default") != std::string::npos);
        QVERIFY(readFile(saved).find("gui-secret") == std::string::npos);
        DesktopProgram again(&shell);
        again.webSession().setPace({});
        QCOMPARE(signInText(again), q("已登录：Chromium (Default)"));
    }

    void aLoginPageStopsTheBatchWithABoxAndContinueGoesOnFromItsItem()
    {
        TempFolder home, save;
        const EnvScope homeScope("HOME", home.str());
        const EnvScope config("XDG_CONFIG_HOME", (home.path() / ".config").string());
        // The second item's page is answered once the first item has ended, so that the stop
        // finds it done however far ahead the second one runs.
        Gate firstEnded;
        LineEndedGate listener(1, firstEnded);
        std::atomic<int> asked{0};
        FixtureServer server;
        ProxyEnvironment proxy(server);
        // The marketplace lets the first item through, then sends the second to its sign-in page
        // until the user has signed in.
        const std::string before = "http://item.taobao.com/item.htm?id=60";
        const std::string item = "http://item.taobao.com/item.htm?id=61";
        const std::string after = "http://item.taobao.com/item.htm?id=62";
        const std::string login = "http://login.taobao.com/member/login.jhtml";
        auto page = [](const std::string& id) {
            return "<title>" + id + "</title><img src=\"http://img.alicdn.com/i1/" + id + ".jpg\">";
        };
        server.serve(before, page("60"), 200, "text/html");
        server.respond("http://item.taobao.com/item.htm",
                       [&asked, held = firstEnded.state(), login,
                        body = page("61")](const FixtureServer::Request&) {
                           FixtureServer::Reply reply;
                           if (asked++ == 0) {
                               Gate::hold(*held);
                               reply.status = 302;
                               reply.headers.emplace_back("Location", login);
                           } else {
                               reply.body = body;
                               reply.contentType = "text/html";
                           }
                           return reply;
                       });
        server.serve(after, page("62"), 200, "text/html");
        server.serve(login, "<form id=\"J_QRCodeLogin\"></form>", 200, "text/html");
        server.servePicturesForAnyAddress();

        RecordingShell shell;
        DesktopProgram program(&shell);
        program.webSession().setPace({});
        program.driver().addLineListener(&listener);
        program.window().show();
        program.model().setText(app::Control::SaveFolderBox, save.str());
        program.model().clickOption(app::Option::CombinedPackage);
        QVERIFY(program.model().checked(app::Option::ExportCsvPackage));
        auto* list = program.window().findChild<QPlainTextEdit*>(QStringLiteral("UrlListBox"));
        list->setFocus(Qt::MouseFocusReason);
        list->setPlainText(QString::fromStdString(before + "\n" + item + "\n" + after));
        clickDownload(program);

        QMessageBox* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = topLevel<QMessageBox>("CheckBox")) != nullptr, 10000);
        QVERIFY(box->text().contains(q("需要登录")));
        QVERIFY(box->text().contains(QString::fromStdString(item)));
        QVERIFY(!program.driver().running());
        QCOMPARE(program.driver().continuableFrom(), 2);
        const fs::path batch = fs::directory_iterator(save.path())->path();
        const fs::path picture = fs::path("主图及属性图") / "1.jpg";
        QVERIFY(fs::exists(batch / "60_岚舟淘图" / picture));
        QVERIFY(!fs::exists(batch / "61_岚舟淘图" / picture));

        // Open in the browser: the box stays for the user to come back to.
        QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("CheckOpenButton")),
                          Qt::LeftButton);
        QTRY_COMPARE(shell.opened, std::vector<std::string>{item});
        QTRY_VERIFY((box = topLevel<QMessageBox>("CheckBox")) != nullptr);

        // Signed in in the browser: 继续 goes on in the batch's folder from the item that
        // stopped; the item before it is not asked for again.
        QPushButton* resume = box->findChild<QPushButton*>(QStringLiteral("CheckContinueButton"));
        QCOMPARE(resume->text(), q("继续"));
        QTest::mouseClick(resume, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(batch / "62_岚舟淘图" / picture), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!program.driver().running(), 10000);
        QVERIFY(fs::exists(batch / "61_岚舟淘图" / picture));
        QCOMPARE(server.hits(before), 1);
        QCOMPARE(asked.load(), 2);
        QVERIFY(topLevel<QMessageBox>("CheckBox") == nullptr);
        std::size_t folders = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(save.path()))
            ++folders;
        QCOMPARE(folders, std::size_t(1));

        // The report and the combined package cover the whole list, each item once.
        const std::string report = readFile(batch / "淘图报告.html");
        for (const std::string& address : {before, item, after})
            QCOMPARE(occurrences(report, "href=\"" + address + "\""), std::size_t(1));
        const fs::path package = batch / "岚舟淘图CSV复合数据包.csv";
        const fs::path records = home.path() / "records.json";
        const std::string read = std::string("python3 ") + TAOTU_CHECK_PACKAGE + " '" +
                                 package.string() + "' 3 '" + records.string() + "'";
        QCOMPARE(std::system(read.c_str()), 0);
        std::vector<std::string> titles;
        for (const auto& record : nlohmann::json::parse(readFile(records)))
            titles.push_back(record[0].get<std::string>());
        std::sort(titles.begin(), titles.end());
        QCOMPARE(titles, (std::vector<std::string>{"60", "61", "62"}));
    }

    // (No raw string literals in this file: moc loses its classes after one.)
    void anApiSliderStopsTheBatchWithABoxAndContinueReadsTheCookiesAgain()
    {
        ApiSurroundings a;
        QVERIFY2(a.tls, "the openssl command could not make test certificates");
        MtopFixture& mtop = a.mtop;
        const TempFolder& save = a.save;
        const TempFolder& scratch = a.scratch;
        mtop.answer(
            MtopFixture::kDataApi, "77",
            MtopFixture::envelope(
                MtopFixture::kDataApi,
                "{\"item\":{\"title\":\"T\",\"images\":[\"http://img.alicdn.com/i1/g1.jpg\"]}}"));
        mtop.answer(MtopFixture::kDescriptionApi, "77",
                    MtopFixture::envelope(MtopFixture::kDescriptionApi,
                                          "{\"pcDescContent\":\"<p>d</p>\"}"));
        FixtureServer::Reply slider;
        slider.body = "{\"data\":{\"url\":\"https://h5api.m.taobao.com/_____tmd_____/punish\"},"
                      "\"ret\":[\"RGV587_ERROR::SM::哎哟喂,被挤爆啦\"]}";
        mtop.answerEverything(slider);
        const fs::path cookies = scratch.path() / "cookies.txt";
        auto writeCookies = [&cookies](const std::string& session) {
            std::ofstream(cookies) << "# Netscape HTTP Cookie File\n"
                                      ".taobao.com\tTRUE\t/\tFALSE\t0\t_m_h5_tk\ttok1_17\n"
                                      ".taobao.com\tTRUE\t/\tFALSE\t0\tcookie2\t"
                                   << session << "\n";
        };
        writeCookies("before-check");
        RecordingShell shell;
        DesktopProgram program(&shell);
        program.webSession().setPace({});
        const std::string item = "http://item.taobao.com/item.htm?id=77";
        a.startBatch(program, cookies.string(), item);

        QMessageBox* box = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((box = topLevel<QMessageBox>("CheckBox")) != nullptr, 10000);
        QVERIFY(box->text().contains(q("淘宝要求验证")));
        QVERIFY(box->text().contains(QString::fromStdString(item)));
        QVERIFY(!program.driver().running());
        QCOMPARE(mtop.events(), std::vector<std::string>{"refused"});
        const fs::path batch = fs::directory_iterator(save.path())->path();
        QVERIFY(!fs::exists(batch / "77_岚舟淘图" / "主图及属性图" / "1.jpg"));

        // The user passes the slider in the browser, which renews the session; 继续 reads the
        // cookies again and runs the batch in its folder.
        mtop.answerNormally();
        writeCookies("after-check");
        QTest::mouseClick(box->findChild<QPushButton*>(QStringLiteral("CheckContinueButton")),
                          Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(fs::exists(batch / "77_岚舟淘图" / "主图及属性图" / "1.jpg"),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!program.driver().running(), 10000);
        QCOMPARE(mtop.events(), (std::vector<std::string>{"refused", "data 77", "desc 77"}));
        const std::vector<std::string> sent = mtop.cookieHeaders();
        QVERIFY(sent.size() >= 2);
        QVERIFY(sent.front().find("cookie2=before-check") != std::string::npos);
        QVERIFY(sent.back().find("cookie2=after-check") != std::string::npos);
        QVERIFY(topLevel<QMessageBox>("CheckBox") == nullptr);
    }

    void signingInAgainDuringABatchLeavesItsApiToItUntilItEnds()
    {
        ApiSurroundings a;
        QVERIFY2(a.tls, "the openssl command could not make test certificates");
        MtopFixture& mtop = a.mtop;
        const TempFolder& save = a.save;
        const TempFolder& scratch = a.scratch;
        const std::string img = "http://img.alicdn.com/imgextra/i1/";
        mtop.answer(MtopFixture::kDataApi, "77",
                    MtopFixture::envelope(MtopFixture::kDataApi,
                                          "{\"item\":{\"title\":\"T\",\"images\":[\"" + img +
                                              "g1.jpg\",\"" + img + "g2.jpg\"]}}"));
        mtop.answer(
            MtopFixture::kDescriptionApi, "77",
            MtopFixture::envelope(MtopFixture::kDescriptionApi,
                                  "{\"pcDescContent\":\"<img src=\\\"" + img + "d1.jpg\\\">\"}"));
        // The item's data call waits on the server until the settings have changed.
        Gate gate;
        mtop.onEvent([held = gate.state()](const std::string& event) {
            if (event == "data 77")
                Gate::hold(*held);
        });
        const std::string cookies = (scratch.path() / "cookies.txt").string();
        std::ofstream(cookies) << "# Netscape HTTP Cookie File\n"
                                  ".taobao.com\tTRUE\t/\tFALSE\t0\t_m_h5_tk\tstale_17\n"
                                  ".taobao.com\tTRUE\t/\tFALSE\t0\tcookie2\tsession-secret\n";
        RecordingShell shell;
        DesktopProgram program(&shell);
        program.webSession().setPace({});
        a.startBatch(program, cookies, "http://item.taobao.com/item.htm?id=77");
        QTRY_VERIFY_WITH_TIMEOUT(gate.waiting(), 10000);
        QVERIFY(program.driver().running());

        // The worker is inside the API's call: the API it was handed stays until the batch ends.
        program.applySignIn(ApiSurroundings::apiSettings(cookies), false);
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(!program.driver().running(), 10000);
        const fs::path batch = fs::directory_iterator(save.path())->path();
        QVERIFY(fs::exists(batch / "77_岚舟淘图" / "主图及属性图" / "1.jpg"));
        QVERIFY(fs::exists(batch / "77_岚舟淘图" / "主图及属性图" / "2.jpg"));
        QVERIFY(fs::exists(batch / "77_岚舟淘图" / "宝贝描述" / "A0.jpg"));
        QCOMPARE(mtop.events(), (std::vector<std::string>{"token", "data 77", "desc 77"}));

        // At the batch's end the new settings' API takes over: the next batch reads through an
        // API of its own, which asks for a token of its own.
        clickDownload(program);
        QTRY_VERIFY_WITH_TIMEOUT(mtop.events().size() == 6 && !program.driver().running(), 10000);
        QCOMPARE(mtop.events(), (std::vector<std::string>{"token", "data 77", "desc 77", "token",
                                                          "data 77", "desc 77"}));
    }

    void aCookiesFileIsPickedWithBrowseAndOneThatCannotBeReadIsRefusedInChinese()
    {
        TempFolder home;
        const EnvScope homeScope("HOME", home.str());
        const EnvScope config("XDG_CONFIG_HOME", (home.path() / ".config").string());
        const fs::path good = home.path() / "cookies.txt";
        std::ofstream(good, std::ios::binary)
            << "# Netscape HTTP Cookie File\n.taobao.com\tTRUE\t/\tFALSE\t0\tcookie2\tv\n";
        const fs::path notCookies = home.path() / "notes.txt";
        std::ofstream(notCookies, std::ios::binary) << "just some notes\n";
        const fs::path missing = home.path() / "gone.txt";

        gui::SignInDialog dialog(app::SignInSettings{}, {});
        dialog.show();
        auto* file = dialog.findChild<QRadioButton*>(QStringLiteral("SignInFile"));
        auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("SignInCookiesFile"));
        auto* browse = dialog.findChild<QPushButton*>(QStringLiteral("SignInBrowseButton"));
        QVERIFY(file && field && browse);
        QCOMPARE(browse->text(), q("浏览"));
        QVERIFY(!browse->isEnabled());
        QTest::mouseClick(file, Qt::LeftButton);
        QVERIFY(browse->isEnabled());

        // 浏览 opens the file dialog; the file picked there fills the field.
        bool picked = false;
        QTimer::singleShot(0, [&] {
            auto* picker = topLevel<QFileDialog>("SignInCookiesFileDialog");
            QVERIFY(picker);
            picker->selectFile(QString::fromStdString(good.string()));
            QMetaObject::invokeMethod(picker, "accept");
            picked = true;
        });
        QTest::mouseClick(browse, Qt::LeftButton);
        QVERIFY(picked);
        QCOMPARE(field->text(), QString::fromStdString(good.string()));

        auto* ok = dialog.findChild<QDialogButtonBox*>(QStringLiteral("SignInButtons"))
                       ->button(QDialogButtonBox::Ok);
        struct Case {
            fs::path path;
            QString refusal; // empty: taken
        };
        const Case cases[] = {
            {missing, q("无法读取 cookies 文件：") + QString::fromStdString(missing.string())},
            {home.path(), q("无法读取 cookies 文件：") + QString::fromStdString(home.str())},
            {notCookies, q("不是 Netscape 格式的 cookies 文件：") +
                             QString::fromStdString(notCookies.string()) + q("，第1行")},
            {good, QString()},
        };
        for (const Case& c : cases) {
            field->setText(QString::fromStdString(c.path.string()));
            QString shown;
            QTimer::singleShot(0, [&] {
                if (auto* box = topLevel<QMessageBox>("SignInRefusedBox")) {
                    shown = box->text();
                    box->accept();
                }
            });
            QTest::mouseClick(ok, Qt::LeftButton);
            QCOMPARE(shown, c.refusal);
            // Refused: the dialog stays for another choice; taken: it closes accepted.
            QCOMPARE(dialog.isVisible(), !c.refusal.isEmpty());
        }
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.settings().cookiesFile, good.string());
    }

    void theSignInLineSaysWhyInChineseNeverInTheReadersWords()
    {
        TempFolder home;
        const EnvScope homeScope("HOME", home.str());
        const EnvScope config("XDG_CONFIG_HOME", (home.path() / ".config").string());
        const fs::path notCookies = home.path() / "notes.txt";
        std::ofstream(notCookies, std::ios::binary) << "\n\nnot a cookie line\n";
        RecordingShell shell;
        DesktopProgram program(&shell);
        program.window().show();

        using Source = app::SignInSettings::Source;
        struct Case {
            Source source;
            std::string choice;
            QString line;
        };
        const std::string missing = (home.path() / "gone.txt").string();
        const Case cases[] = {
            {Source::CookiesFile, missing,
             q("无法读取 cookies 文件：") + QString::fromStdString(missing)},
            {Source::CookiesFile, notCookies.string(),
             q("不是 Netscape 格式的 cookies 文件：") +
                 QString::fromStdString(notCookies.string()) + q("，第3行")},
            {Source::CookiesFile, "", q("请选择 cookies 文件")},
            {Source::Browser, "chromium:NoSuchProfile",
             q("无法读取浏览器的 cookies：chromium:NoSuchProfile")},
            {Source::Browser, "netscape4", q("无法读取浏览器的 cookies：netscape4")},
        };
        for (const Case& c : cases) {
            app::SignInSettings settings;
            settings.source = c.source;
            (c.source == Source::Browser ? settings.browser : settings.cookiesFile) = c.choice;
            program.applySignIn(settings, false);
            QCOMPARE(signInText(program), c.line);
        }
    }

    void theArchiveBoxSkipsTheItemsOfAnEarlierBatch()
    {
        TempFolder home, save;
        const EnvScope homeScope("HOME", home.str());
        const EnvScope config("XDG_CONFIG_HOME", (home.path() / ".config").string());
        const EnvScope data("XDG_DATA_HOME", (home.path() / ".local" / "share").string());
        FixtureServer server;
        ProxyEnvironment proxy(server);
        const std::string item = "http://item.taobao.com/item.htm?id=91";
        server.serve(item, "<img src=\"http://img.alicdn.com/i1/91.jpg\">", 200, "text/html");
        server.servePicturesForAnyAddress();

        RecordingShell shell;
        DesktopProgram program(&shell);
        program.window().show();
        auto* box = program.window().findChild<QCheckBox*>(QStringLiteral("ArchiveBox"));
        QVERIFY(box);
        QCOMPARE(box->text(), q("跳过已下载的宝贝"));
        QVERIFY(program.model().downloadArchive().empty());
        QTest::mouseClick(box, Qt::LeftButton);
        const fs::path archive =
            home.path() / ".local" / "share" / "taotu" / "download-archive.txt";
        QVERIFY2(program.model().downloadArchive() == archive.string(),
                 program.model().downloadArchive().c_str());
        QVERIFY(box->toolTip().contains(QString::fromStdString(archive.string())));

        program.model().setText(app::Control::SaveFolderBox, save.str());
        auto* list = program.window().findChild<QPlainTextEdit*>(QStringLiteral("UrlListBox"));
        list->setFocus(Qt::MouseFocusReason);
        list->setPlainText(QString::fromStdString(item));
        for (int run = 1; run <= 2; ++run) {
            clickDownload(program);
            QTRY_VERIFY_WITH_TIMEOUT(program.driver().batchNumber() == std::uint64_t(run) &&
                                         !program.driver().running(),
                                     10000);
        }
        QCOMPARE(readFile(archive), std::string("taobao 91\n"));
        QCOMPARE(server.hits(item), 1);
        const std::string log = runtime::GbkToUtf8Lossy(program.model().text(app::Control::LogBox));
        QVERIFY2(log.find("已在下载存档中，跳过：" + item) != std::string::npos, log.c_str());

        // The next start of the program keeps the choice.
        {
            DesktopProgram next(&shell);
            auto* kept = next.window().findChild<QCheckBox*>(QStringLiteral("ArchiveBox"));
            QVERIFY(kept->isChecked());
            QVERIFY(next.model().downloadArchive() == archive.string());
        }

        // Unticked: the next batch asks for the item again.
        QTest::mouseClick(box, Qt::LeftButton);
        QVERIFY(program.model().downloadArchive().empty());
        clickDownload(program);
        QTRY_VERIFY_WITH_TIMEOUT(program.driver().batchNumber() == 3 && !program.driver().running(),
                                 10000);
        QCOMPARE(server.hits(item), 2);
        DesktopProgram unticked(&shell);
        QVERIFY(
            !unticked.window().findChild<QCheckBox*>(QStringLiteral("ArchiveBox"))->isChecked());
        QVERIFY(unticked.model().downloadArchive().empty());
    }
};

} // namespace taotu::testing

// Runs the slots one after another in a single QApplication, so a box left open by one would be
// found by the next one's topLevel. The moc output is included below because the Q_OBJECT class is
// defined in a source file, not a header.
QTEST_MAIN(taotu::testing::SignInTest)
#include "sign_in_test.moc"
