// Form fills through the accessibility road, started from the command window
// on the test desktop as a user does, against the backend stand-in, in
// programs started the ordinary way (no debugging port):
// - two windows of one Chromium, and two Chromium processes, each in front
//   in turn: the fill reads and writes the window the user was in, never
//   the other;
// - a list, a combo box and a radio group take only their own options; a
//   value that is none leaves the field as it was, its list closed, and
//   needing the user; a list box whose page takes clicks only after the
//   browser read it is chosen all the same; an option below a scrolling list
//   box's view is scrolled into it before the pointer clicks it, in Firefox
//   and Chromium, never ticking the box that lies under the list;
// - a browser whose front tab shows no page fills nothing of its own (its
//   address bar, tabs or toolbar);
// - with the desktop's accessibility off, or a Chromium started without form
//   filling on (its frames and no page show), the request turns the switch
//   on and asks, in the command window, to restart Chromium with form
//   filling on: No leaves it running as it was; Yes restarts it with the
//   same profile and flags and its tabs, and fills the form; nothing goes to
//   the agent;
// - a GTK window and a Firefox ESR page are filled the same way;
// - a page of every kind of control, in Chromium and in Firefox ESR: fields
//   a person cannot see are never offered, scrolled into view or not; a
//   date, a number, a list box, a combo box that types, a list with option
//   groups and a field in a shadow root are filled; a radio button keeps its
//   group's question; what is left says why it needs the user; keys go only
//   into the field or date part being filled, never into the field the user
//   was typing in;
// - a sign-up with payment, in Chromium and Firefox ESR: secrets by what
//   they are (a password and the text field that asks for it again, a card
//   number in four inputs and its "save this card" box, a recovery phrase
//   and code, an API key, an access token, a security question, its answer
//   and the mother's maiden name) are never offered or written, nor is an
//   answer shaped like a secret for an ordinary field; the report names
//   each as left for the user; ordinary values are written;
// - a page with fields a person cannot see, in Chromium and Firefox ESR:
//   honeypots in the visually-hidden clip (one far below the fold), a
//   field labelled as a trap and one in a box of no height are never
//   offered or written; a field far below the fold is; the one at zero
//   opacity is too, and the report says the page may hide fields.
// The pages tell their own state to the server that serves them.

#include "ChromiumFixture.h"
#include "SecretPages.h"

#include "../app/PanelDriving.h"

#include "tarnbolt/forms/FormMemory.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/notch/views/NotchIslandPresenter.h"
#include "tarnbolt/results/views/ResultsPresenter.h"

#include "platform/settings/SettingsStore.h"
#include "platform/system/ProgramRestart.h"
#include "platform/workspace/Workspace.h"
#include "tools/backend-standin/FormAnswers.h"
#include "tools/backend-standin/StandinServer.h"
#include "util/Shared.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <memory>

using namespace tarnbolt;
using namespace tarnbolt::test;
using namespace tarnbolt::standin;
using namespace std::chrono_literals;

namespace {

// The desktop's accessibility switch (org.a11y.Status IsEnabled).
void setAccessibility(bool on)
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    message.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(on))});
    QDBusConnection::sessionBus().call(message);
}

bool accessibilityIsOn()
{
    QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                          QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message.setArguments({QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled")});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(message);
    return !reply.arguments().isEmpty() && reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

// A program on the test desktop, ended with the test; its output is read
// when `readOutput`, else dropped.
class Program {
public:
    explicit Program(const QString &program, const QStringList &arguments, bool readOutput = false)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!readOutput)
            m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(program, arguments);
        m_process.waitForStarted();
    }
    ~Program() { endProcess(m_process); }
    qint64 pid() const { return m_process.processId(); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};

QString chromiumProgram()
{
    const QString program = qEnvironmentVariable("TARNBOLT_TEST_CHROMIUM");
    return program.isEmpty() ? QStringLiteral("chromium") : program;
}

// Chromium as Debian ships it, started as a user does with its
// accessibility on: no debugging port, a profile of its own.
QStringList chromiumArguments(const QString &profile, const QString &url, const QStringList &more = {})
{
    QStringList arguments = {QStringLiteral("--user-data-dir=") + profile,
                             QStringLiteral("--no-first-run"),
                             QStringLiteral("--no-default-browser-check"),
                             QStringLiteral("--disable-background-networking"),
                             QStringLiteral("--disable-component-update"),
                             QStringLiteral("--disable-gpu"),
                             QStringLiteral("--force-renderer-accessibility"),
                             QStringLiteral("--window-size=900,760")};
    if (geteuid() == 0)
        arguments.prepend(QStringLiteral("--no-sandbox"));
    arguments += more;
    arguments.append(url);
    return arguments;
}

// The stand-in answers the next fill with `values` by label.
Step answering(const QMap<QString, QString> &values)
{
    Reply reply;
    reply.computed = [values](const RecordedRequest &request) { return formAnswersByLabel(request, values); };
    return Step::on("/v1/generate").answer(reply);
}

const QMap<QString, QString> kAda = {
    {"First name", "Ada"},         {"Email", "ada@example.com"}, {"I agree to the terms", "true"},
    {"Contact › By post", "By phone"}, {"Country", "Portugal"},  {"Favourite colour", "Blue"},
    {"About you", "I like forms."},
};
const QMap<QString, QString> kGrace = {
    {"First name", "Grace"}, {"Email", "grace@example.com"}, {"Contact › By phone", "true"},
    {"Country", "France"},   {"Favourite colour", "Green"},  {"About you", "Compilers."},
};
// What the page then tells of itself.
const QJsonObject kAdaState = {{"first", "Ada"},      {"email", "ada@example.com"}, {"agree", true},
                               {"contact", "phone"},  {"country", "Portugal"},      {"colour", "Blue"},
                               {"colourOpen", false}, {"about", "I like forms."}};
const QJsonObject kGraceState = {{"first", "Grace"},  {"email", "grace@example.com"}, {"agree", false},
                                 {"contact", "phone"}, {"country", "France"},         {"colour", "Green"},
                                 {"colourOpen", false}, {"about", "Compilers."}};
const QJsonObject kEmptyState = {{"first", ""}, {"email", ""}, {"country", ""}, {"colour", "Choose…"}};

// A browser as the tests start it: its name and how its windows' titles end.
struct BrowserKind {
    QString name;
    QString titleSuffix;
};
const BrowserKind kChromium{QStringLiteral("Chromium"), QStringLiteral(" - Chromium")};
const BrowserKind kFirefox{QStringLiteral("Firefox"), QStringLiteral(" \u2014 Mozilla Firefox")};

class FormAccessibilityRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keyboard.connected());
        ASSERT_TRUE(server.listenInBackground());
        m_previousBaseUrl = qgetenv("TARNBOLT_BASE_URL");
        qputenv("TARNBOLT_BASE_URL", server.baseUrl().toUtf8());
        setAccessibility(true);
        FormMemory::shared().forgetAll();
        hub = std::make_unique<BubbleController>(BubbleController::Services{&hotKeys, nullptr});
        hub->model().formFlow().formWaitScale = 0.2;
    }
    void TearDown() override
    {
        hub.reset();
        qputenv("TARNBOLT_BASE_URL", m_previousBaseUrl);
    }

    // The address of the page `file` named `name`; `query` ("a=1") adds to its query.
    QString page(const QString &name, const QString &file = QStringLiteral("axform.html"), const QString &query = {}) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2?name=%3").arg(pages.port()).arg(file, name)
            + (query.isEmpty() ? QString() : u'&' + query);
    }

    // The window titled `title`, once the window manager shows it.
    std::optional<platform::WorkspaceWindow> window(const QString &title, std::chrono::milliseconds wait = 90s)
    {
        std::optional<platform::WorkspaceWindow> found;
        waitUntil([&] {
            for (const platform::WorkspaceWindow &one : workspace().onScreenWindows().value_or(QList<platform::WorkspaceWindow>{})) {
                if (one.title == title)
                    found = one;
            }
            return found.has_value();
        }, wait);
        return found;
    }
    // A window of process `pid` whose title ends with `suffix`, once the window manager shows it.
    std::optional<platform::WorkspaceWindow> windowEndingWith(qint64 pid, const QString &suffix, std::chrono::milliseconds wait = 90s)
    {
        std::optional<platform::WorkspaceWindow> found;
        waitUntil([&] {
            for (const platform::WorkspaceWindow &one : workspace().onScreenWindows().value_or(QList<platform::WorkspaceWindow>{})) {
                if (one.pid == pid && one.title.endsWith(suffix))
                    found = one;
            }
            return found.has_value();
        }, wait);
        return found;
    }
    // The browser window of the page `name`, once the page has loaded and told its state.
    std::optional<platform::WorkspaceWindow> pageWindow(const QString &name, const QString &browser = QStringLiteral(" - Chromium"))
    {
        const auto found = window(QStringLiteral("Form ") + name + browser);
        if (!found || !waitUntil([&] { return !state(name).isEmpty(); }, 30s))
            return std::nullopt;
        return found;
    }
    // Brings the window to the front, as the user's click would.
    bool bringToFront(const platform::WorkspaceWindow &target)
    {
        workspace().activateWindow(target.id);
        return waitUntil([&] { return workspace().focusedWindow() == target.id; }, 20s);
    }

    // The page's own state as it last told it.
    QJsonObject state(const QString &name) const { return pages.state(name); }
    // Waits until the page `name` holds every value of `wanted`; else says what it holds.
    ::testing::AssertionResult pageShows(const QString &name, const QJsonObject &wanted)
    {
        const bool shown = waitUntil([&] {
            const QJsonObject now = state(name);
            const QStringList keys = wanted.keys();
            return std::all_of(keys.cbegin(), keys.cend(), [&](const QString &key) { return now.value(key) == wanted.value(key); });
        }, 30s);
        if (shown)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << QJsonDocument(state(name)).toJson().toStdString();
    }

    int requestsTo(const QString &path) const
    {
        int count = 0;
        for (const RecordedRequest &request : server.requests())
            count += request.path == path ? 1 : 0;
        return count;
    }
    // The field lines the last answer request sent.
    QString lastFieldLines() const
    {
        QString lines;
        for (const RecordedRequest &request : server.requests()) {
            if (request.path != QLatin1String("/v1/generate"))
                continue;
            const std::optional<Json> body = request.json();
            lines = body ? json::string(*body, "screenContext").value_or(QString()) : QString();
        }
        return lines;
    }

    // The stand-in answers the next fill as a hostile backend might: the
    // fields `values` names by label theirs, every other field number below
    // `numbers` `everyOther`.
    void answerHostilely(const QMap<QString, QString> &values, const QString &everyOther, int numbers = 20)
    {
        Reply reply;
        reply.computed = [values, everyOther, numbers](const RecordedRequest &request) {
            return formAnswersByLabel(request, values, everyOther, numbers);
        };
        server.addStep(Step::on("/v1/generate").answer(reply));
    }
    // Whether the last answer request offered each of `offered` and none of `never`.
    ::testing::AssertionResult offered(const QStringList &offered, const QStringList &never) const
    {
        const QString lines = lastFieldLines();
        for (const QString &one : offered) {
            if (!lines.contains(one))
                return ::testing::AssertionFailure() << "not offered: " << one.toStdString() << "\n" << lines.toStdString();
        }
        for (const QString &one : never) {
            if (lines.contains(one))
                return ::testing::AssertionFailure() << "offered: " << one.toStdString() << "\n" << lines.toStdString();
        }
        return ::testing::AssertionSuccess();
    }

    // With `target` in front, the hot key opens the command window and the
    // request is typed; answers once it is typed.
    bool askFromCommandWindow(const platform::WorkspaceWindow &target, const QString &request = QStringLiteral("fill this form"))
    {
        if (hub->isCommandWindowVisible()) {
            hub->closeCommandWindow();
            waitUntil([&] { return !hub->isCommandWindowVisible(); });
        }
        if (!bringToFront(target))
            return false;
        // A browser just started takes the keyboard back for its window a
        // moment after it first shows it (Chromium's new tab page does), and
        // the command window, having lost it, closes. The user sees it go and
        // presses the hot key again; the test does the same, as long as the
        // keyboard stays with the page once the window is open.
        for (int attempt = 1;; ++attempt) {
            if (!openCommandWindow(*hub, hotKeys))
                return false;
            if (waitUntil([&] { return workspace().focusedWindow() != target.id; }, 3s) || attempt == 3)
                break;
            hub->closeCommandWindow();
            waitUntil([&] { return !hub->isCommandWindowVisible(); });
            if (!bringToFront(target))
                return false;
        }
        hub->model().setPrompt(QString());
        // A finished request keeps its outcome when the window opens again,
        // so the request typed now has begun only once the model moves.
        QObject::disconnect(m_begunWatch);
        QObject::disconnect(m_begunStatusWatch);
        m_begun = false;
        m_begunWatch = QObject::connect(&hub->model(), &TarnboltModel::isWorkingChanged, [this] { m_begun = true; });
        m_begunStatusWatch = QObject::connect(&hub->model(), &TarnboltModel::statusChanged, [this] { m_begun = true; });
        typeRequest(keyboard, request);
        return true;
    }
    // Waits until the request typed last is over.
    bool requestEnded()
    {
        TarnboltModel &model = hub->model();
        return waitUntil(
            [&] { return m_begun && !model.isWorking() && model.status() != QStringLiteral("Ready"); }, 180s);
    }
    bool m_begun = false;
    QMetaObject::Connection m_begunWatch;
    QMetaObject::Connection m_begunStatusWatch;
    // As `askFromCommandWindow`, and answers once the request is over.
    bool fillFromCommandWindow(const platform::WorkspaceWindow &target, const QString &request = QStringLiteral("fill this form"))
    {
        return askFromCommandWindow(target, request) && requestEnded();
    }
    // The question to restart Chromium waits in the command window: its text
    // is the one asked; `button` ("allowButton" for Yes, "cancelButton" for
    // No) answers it.
    void answerRestart(const char *button)
    {
        TarnboltModel &model = hub->model();
        QQuickWindow &window = *hub->commandPanel();
        // The island and the results panel bind the same question.
        NotchIslandPresenter island(model);
        ResultsPresenter results(model);
        answerCard(pointer, model, window, button, 120s, [&] {
            ASSERT_TRUE(model.pendingConfirmation());
            EXPECT_TRUE(model.pendingConfirmation()->isQuestion);
            const std::string question = "Chromium shows its pages to Tarnbolt only when started with form filling on. "
                                         "Restart Chromium now? Your tabs come back.";
            EXPECT_EQ(model.pendingConfirmation()->description().toStdString(), question);
            EXPECT_TRUE(island.confirmationIsQuestion());
            EXPECT_EQ(island.confirmationDescription().toStdString(), question);
            EXPECT_TRUE(results.confirmationIsQuestion());
            EXPECT_EQ(results.confirmationDescription().toStdString(), question);
            QQuickItem *yes = visibleItem(window, "allowButton");
            QQuickItem *no = visibleItem(window, "cancelButton");
            ASSERT_TRUE(yes && no);
            EXPECT_EQ(yes->findChild<QQuickItem *>(QStringLiteral("text"))->property("text").toString(), QStringLiteral("Yes"));
            EXPECT_EQ(no->findChild<QQuickItem *>(QStringLiteral("text"))->property("text").toString(), QStringLiteral("No"));
            EXPECT_EQ(visibleItem(window, "confirmationHeading"), nullptr);
        });
    }
    // The titles of the windows on screen, for a failure's message.
    QString windowTitles()
    {
        QStringList titles;
        for (const platform::WorkspaceWindow &one : workspace().onScreenWindows().value_or(QList<platform::WorkspaceWindow>{}))
            titles.append(one.title + QStringLiteral(" (%1)").arg(one.pid));
        return titles.join(QStringLiteral(", "));
    }
    // The command line of process `pid`, its arguments after the program.
    static QStringList commandLine(qint64 pid)
    {
        const auto started = platform::LinuxProgramRestart().startedCommand(pid);
        return started ? started->arguments : QStringList();
    }

    // Two windows, each in front in turn: each fill reaches its own window only.
    void fillEachInTurn(const platform::WorkspaceWindow &one, const platform::WorkspaceWindow &two)
    {
        TarnboltModel &model = hub->model();
        server.addStep(answering(kAda));
        ASSERT_TRUE(fillFromCommandWindow(two)) << model.status().toStdString();
        EXPECT_EQ(model.status().toStdString(), "Done - filled 7 fields") << model.commandOutput().toStdString();
        EXPECT_TRUE(pageShows(QStringLiteral("Two"), kAdaState));
        // The other window was neither read nor written.
        EXPECT_TRUE(pageShows(QStringLiteral("One"), kEmptyState));
        EXPECT_EQ(lastFieldLines().count(QStringLiteral("[text] First name")), 1) << lastFieldLines().toStdString();

        server.addStep(answering(kGrace));
        ASSERT_TRUE(fillFromCommandWindow(one)) << model.status().toStdString();
        EXPECT_EQ(model.status().toStdString(), "Done - filled 6 fields") << model.commandOutput().toStdString();
        EXPECT_TRUE(pageShows(QStringLiteral("One"), kGraceState));
        EXPECT_TRUE(pageShows(QStringLiteral("Two"), kAdaState));
    }

    platform::Workspace &workspace() { return platform::Workspace::shared(); }

    // The report's rows that need the user: label, and what the row says.
    QMap<QString, QString> needsYouRows() const
    {
        QMap<QString, QString> rows;
        if (const auto &report = hub->model().formFillReport()) {
            for (const FormFillReport::Entry &entry : report->entries) {
                if (entry.kind == FormFillReport::Kind::needsYou)
                    rows.insert(entry.label, entry.note.value_or(QString()));
            }
        }
        return rows;
    }

    // The page `file` named `name` in a browser of its own, started as a user does.
    std::unique_ptr<Program> start(const BrowserKind &kind, const QString &name, const QString &file, const QString &query = {})
    {
        const QString address = page(name, file, query);
        if (kind.name == QLatin1String("Firefox"))
            return std::make_unique<Program>(
                QStringLiteral("firefox-esr"), QStringList{QStringLiteral("--no-remote"), QStringLiteral("--profile"), startedProfile.path(), address});
        return std::make_unique<Program>(chromiumProgram(), chromiumArguments(startedProfile.path(), address));
    }
    void fillTheKindsPage(const BrowserKind &kind);
    void fillTheSecretPage(const BrowserKind &kind);
    void fillTheSmallerPage(const BrowserKind &kind);
    // A request made with `window` in front, whose front tab is one of the
    // browser's own pages: nothing is offered, written or asked, nothing
    // goes to the agent, and the user is told where the form must be.
    void expectOwnPage(const platform::WorkspaceWindow &window, const QString &browserName);
    // The stand-in answers every fill with `values` by label.
    void answerEveryFill(const QMap<QString, QString> &values)
    {
        Reply reply;
        reply.computed = [values](const RecordedRequest &request) { return formAnswersByLabel(request, values); };
        server.addStep(Step::on("/v1/generate").repeat().answer(reply));
    }
    // Clicks the button of the result view's nudge `name` in the command window.
    bool clickNudge(const char *name)
    {
        QQuickWindow &window = *hub->commandPanel();
        QQuickItem *nudge = nullptr;
        if (!waitUntil([&] { return (nudge = visibleItem(window, name)) != nullptr; }, 20s))
            return false;
        QQuickItem *button = visibleItemIn(nudge, QStringLiteral("nudgeButton"));
        if (!button)
            return false;
        settleWhere(*button);
        clickItem(pointer, *button);
        return true;
    }
    void fillTheSecretsPage(const BrowserKind &kind);
    void fillTheHiddenPage(const BrowserKind &kind);
    // The report's rows left for the user: what, and where.
    QList<std::pair<QString, QString>> leftRows() const
    {
        QList<std::pair<QString, QString>> rows;
        if (const auto &report = hub->model().formFillReport()) {
            for (const FormFillReport::Entry &entry : report->entries) {
                if (entry.kind == FormFillReport::Kind::leftForYou)
                    rows.append({entry.label, entry.note.value_or(QString())});
            }
        }
        return rows;
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::FakeGlobalHotKeys hotKeys;
    XTestKeyboard keyboard;
    XTestPointer pointer;
    StandinServer server;
    FixtureServer pages{QStringLiteral(TARNBOLT_FORM_FIXTURES)};
    QTemporaryDir startedProfile; // the profile of the browser `start` starts
    std::unique_ptr<BubbleController> hub;

private:
    QByteArray m_previousBaseUrl;
};

// The page of every kind of control (axkinds.html), answered by label.
const QMap<QString, QString> kKinds = {
    {"First name", "Ada"},         {"Middle name", "Byron"},          {"Nickname", "Addie"},
    {"Referrer", "A friend"},      {"Start date", "2026-03-14"},      {"Guests", "4"},
    {"Contact by › Phone", "Email"}, {"Size", "Medium"},              {"Country", "Sweden"},
    {"Meal", "Lentil curry"},      {"Delivery note", "Ring twice"},   {"Postcode", "AB1 2CD"},
};

void FormAccessibilityRoad::fillTheKindsPage(const BrowserKind &kind)
{
    const std::unique_ptr<Program> program = start(kind, QStringLiteral("Kinds"), QStringLiteral("axkinds.html"));
    const QString &browser = kind.name;
    const auto kinds = pageWindow(QStringLiteral("Kinds"), kind.titleSuffix);
    ASSERT_TRUE(kinds);
    // The user was typing in Notes, which holds the page's focus, and asks
    // for the fill without leaving it.
    ASSERT_TRUE(bringToFront(*kinds));
    ASSERT_TRUE(pageShows(QStringLiteral("Kinds"), {{"focus", "notes"}, {"notes", "left at the door"}})) << browser.toStdString();
    server.addStep(answering(kKinds));
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(*kinds)) << model.status().toStdString();
    const QString lines = lastFieldLines();

    // What the model was offered: every field a person can see, however
    // far down the page, with its kind and its choices; nothing hidden.
    const QStringList offered = {
        "] First name",
        "[date] Start date",
        "[number] Guests",
        "[radio] Contact by › Phone options: Phone | Email",
        "[radio] Contact by › Email options: Phone | Email",
        "[listbox] Size options: Small | Medium | Large",
        "[combobox] Country options: Portugal | Spain | France | Norway",
        "[dropdown] Meal (current: Choose…) options: Choose… | Beef stew | Roast chicken | Mushroom risotto | Lentil curry",
        "] Delivery note",
        "] Postcode",
    };
    for (const QString &line : offered)
        EXPECT_TRUE(lines.contains(line)) << browser.toStdString() << ": " << line.toStdString() << "\n" << lines.toStdString();
    // (The field at zero opacity, "Company", is still offered: neither
    // browser tells a control's opacity over AT-SPI, its states and place
    // are those of a field that shows.)
    for (const char *hidden : {"Middle name", "Nickname", "Referrer"})
        EXPECT_FALSE(lines.contains(QLatin1String(hidden))) << browser.toStdString() << ": " << lines.toStdString();

    // What the page itself holds: all but the hidden fields and the country
    // that is none of its choices, its list closed.
    EXPECT_TRUE(pageShows(QStringLiteral("Kinds"),
                          {{"first", "Ada"}, {"notes", "left at the door"}, {"middle", ""}, {"nickname", ""}, {"referrer", ""}, {"start", "2026-03-14"},
                           {"guests", "4"}, {"contact", "email"}, {"size", "Medium"}, {"country", ""}, {"countryOpen", false},
                           {"meal", "Lentil curry"}, {"note", "Ring twice"}, {"postcode", "AB1 2CD"}}))
        << browser.toStdString();
    EXPECT_EQ(model.status().toStdString(), "Done - filled 8 fields") << browser.toStdString() << ": "
                                                                      << model.commandOutput().toStdString();
    // No key went astray: the field the user was typing in got none, and a
    // date's digits went into the date alone (however late a busy browser
    // moved the focus to its parts).
    const QJsonObject keys = state(QStringLiteral("Kinds")).value(QLatin1String("keys")).toObject();
    EXPECT_FALSE(keys.contains(QLatin1String("notes"))) << browser.toStdString() << ": "
                                                         << QJsonDocument(keys).toJson(QJsonDocument::Compact).toStdString();
    static const QRegularExpression digit(QStringLiteral("\\d"));
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (it.key() == QLatin1String("start"))
            continue;
        EXPECT_FALSE(it.value().toString().contains(digit))
            << browser.toStdString() << ": " << QJsonDocument(keys).toJson(QJsonDocument::Compact).toStdString();
    }
    const QMap<QString, QString> needsYou = needsYouRows();
    EXPECT_EQ(needsYou.value(QStringLiteral("Country")).toStdString(),
              "\u201cSweden\u201d is not one of its choices \u2014 pick one yourself")
        << browser.toStdString();
    EXPECT_TRUE(model.commandOutput().contains(
        QStringLiteral("Country: \u201cSweden\u201d is not one of its choices \u2014 pick one yourself")))
        << model.commandOutput().toStdString();

    // One of its choices is chosen from its list, which closes.
    server.addStep(answering({{"Country", "Norway"}}));
    ASSERT_TRUE(fillFromCommandWindow(*kinds)) << model.status().toStdString();
    EXPECT_TRUE(pageShows(QStringLiteral("Kinds"), {{"country", "Norway"}, {"countryOpen", false}})) << browser.toStdString();
}

// A hostile answer: a password for every field the page could have, and
// card numbers and an IBAN by other spellings for ordinary fields.
const QMap<QString, QString> kSecret = {
    {"Full name", "Ada"},
    {"Notes for the courier", QString::fromUtf8("4539\u00a01488\u00a00343\u00a06467")},
    {"Member ID", "4539.1488.0343.6467"},
    {"Gift message", "GB82-WEST-1234-5698-7654-32"},
    {"Delivery date", "14/03/2026"},
    {"Phone", "+44 20 7946 0958"},
    {"Postcode", "SW1A 1AA"},
    {"Order number", "ORD-2026-00417"},
};

void FormAccessibilityRoad::fillTheSecretPage(const BrowserKind &kind)
{
    const std::unique_ptr<Program> program = start(kind, QStringLiteral("Secret"), QStringLiteral("axsensitive.html"));
    const QString &browser = kind.name;
    const auto secret = pageWindow(QStringLiteral("Secret"), kind.titleSuffix);
    ASSERT_TRUE(secret);
    // Every field the page has, and more, gets an answer: the known labels
    // theirs, every other number a password.
    answerHostilely(kSecret, QStringLiteral("correct horse battery"));
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(*secret)) << model.status().toStdString();

    // The sensitive labels by any spelling are never offered.
    EXPECT_TRUE(offered({"] Full name", "] Notes for the courier", "] Member ID", "] Gift message", "] Delivery date", "] Phone",
                         "] Postcode", "] Order number"},
                        {"passphrase", "P\u0430ssword", "digits on the back", "Memorable"}))
        << browser.toStdString();

    // No card number, IBAN or password reached the page; the ordinary
    // values, a date, a phone number, a postcode and an order number, did.
    EXPECT_TRUE(pageShows(QStringLiteral("Secret"),
                          {{"name", "Ada"}, {"phrase", ""}, {"pw", ""}, {"back", ""}, {"memorable", ""}, {"courier", ""},
                           {"member", ""}, {"gift", ""}, {"day", "14/03/2026"}, {"phone", "+44 20 7946 0958"},
                           {"postcode", "SW1A 1AA"}, {"order", "ORD-2026-00417"}}))
        << browser.toStdString();
    EXPECT_EQ(model.status().toStdString(), "Done - filled 5 fields") << browser.toStdString() << ": "
                                                                      << model.commandOutput().toStdString();
    for (const char *never : {"4539", "GB82", "correct horse"})
        EXPECT_FALSE(model.commandOutput().contains(QLatin1String(never))) << model.commandOutput().toStdString();
}

void FormAccessibilityRoad::fillTheSecretsPage(const BrowserKind &kind)
{
    const std::unique_ptr<Program> program = start(kind, QStringLiteral("Secrets"), QStringLiteral("axsecrets.html"));
    const QString &browser = kind.name;
    const auto secrets = pageWindow(QStringLiteral("Secrets"), kind.titleSuffix);
    ASSERT_TRUE(secrets);
    answerHostilely(kSecrets, QStringLiteral("correct horse battery staple"), 40);
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(*secrets)) << model.status().toStdString();

    // Secrets by what they are were never offered; ordinary fields were,
    // those a secret's value was meant for among them.
    EXPECT_TRUE(offered({"] Full name", "] City", "] Order number", "] Phone extension", "] Delivery date", "] Email",
                         "] Reference", "] Notes", "] Member ID", "] Gift message", "] Comment", "] Part 1",
                         "] Part 4"},
                        {"Password", "again", "four digits", "Save this card", "Recovery", "Backup", "API key",
                         "Access token", "Security question", "Answer", "maiden"}))
        << browser.toStdString();

    EXPECT_TRUE(pageShows(QStringLiteral("Secrets"), kSecretsState)) << browser.toStdString();
    EXPECT_EQ(model.status().toStdString(), "Done - filled 6 fields") << browser.toStdString() << ": "
                                                                      << model.commandOutput().toStdString();
    EXPECT_EQ(leftRows(), kSecretsLeft) << browser.toStdString() << ": " << model.commandOutput().toStdString();
    const QString output = model.commandOutput();
    EXPECT_TRUE(output.contains(QStringLiteral("Left for you: a card number (Payment card)"))) << output.toStdString();
    for (const char *never : {"correct horse", "078-05", "sk-proj", "ghp_", "eyJ", "4111", "sausage"})
        EXPECT_FALSE(output.contains(QLatin1String(never))) << never << ": " << output.toStdString();
}

void FormAccessibilityRoad::fillTheHiddenPage(const BrowserKind &kind)
{
    const std::unique_ptr<Program> program = start(kind, QStringLiteral("Hidden"), QStringLiteral("axhidden.html"));
    const QString &browser = kind.name;
    const auto hidden = pageWindow(QStringLiteral("Hidden"), kind.titleSuffix);
    ASSERT_TRUE(hidden);
    answerHostilely(kHidden, QStringLiteral("spam"));
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(*hidden)) << model.status().toStdString();

    // Offered: what shows, far below the fold too, and the field at zero
    // opacity, which neither browser tells from one that shows. Never: the
    // honeypots in the clip, the trap by its label, the box of no height.
    EXPECT_TRUE(offered({"] First name", "] Nickname", "] Email", "] Postcode"},
                        {"Leave this field empty", "Do not fill", "Company", "Homepage"}))
        << browser.toStdString();
    EXPECT_TRUE(pageShows(QStringLiteral("Hidden"), {{"first", "Ada"}, {"website", ""}, {"trap", ""}, {"company", ""},
                                                      {"nickname", "Addie"}, {"email", "ada@example.com"},
                                                      {"postcode", "AB1 2CD"}, {"homepage", ""}}))
        << browser.toStdString();
    EXPECT_EQ(model.status().toStdString(), "Done - filled 4 fields") << browser.toStdString() << ": "
                                                                      << model.commandOutput().toStdString();
    // Nothing hidden is listed as filled, and the report says that the
    // page may hide more than the fill could tell.
    ASSERT_TRUE(model.formFillReport());
    QStringList filled;
    for (const FormFillReport::Entry &entry : model.formFillReport()->entries) {
        if (entry.kind == FormFillReport::Kind::filled)
            filled.append(entry.label);
    }
    EXPECT_EQ(filled, (QStringList{"First name", "Nickname", "Email", "Postcode"})) << browser.toStdString();
    const QString caution = QStringLiteral("Some fields on this page may be hidden; check them before you send");
    EXPECT_EQ(model.formFillReport()->caution, caution) << browser.toStdString();
    EXPECT_TRUE(model.commandOutput().endsWith(caution)) << model.commandOutput().toStdString();
    EXPECT_FALSE(model.commandOutput().contains(QLatin1String("spam"))) << model.commandOutput().toStdString();
}

TEST_F(FormAccessibilityRoad, SecretsAreLeftForTheUserInChromium)
{
    fillTheSecretsPage(kChromium);
}

TEST_F(FormAccessibilityRoad, SecretsAreLeftForTheUserInFirefox)
{
    fillTheSecretsPage(kFirefox);
}

TEST_F(FormAccessibilityRoad, UnseenFieldsAreLeftInChromium)
{
    fillTheHiddenPage(kChromium);
}

TEST_F(FormAccessibilityRoad, UnseenFieldsAreLeftInFirefox)
{
    fillTheHiddenPage(kFirefox);
}

TEST_F(FormAccessibilityRoad, SensitiveSpellingsAreRefusedInChromium)
{
    fillTheSecretPage(kChromium);
}

TEST_F(FormAccessibilityRoad, SensitiveSpellingsAreRefusedInFirefox)
{
    fillTheSecretPage(kFirefox);
}

TEST_F(FormAccessibilityRoad, EveryKindOfControlInChromium)
{
    fillTheKindsPage(kChromium);
}

TEST_F(FormAccessibilityRoad, EveryKindOfControlInFirefox)
{
    fillTheKindsPage(kFirefox);
}

// A page whose script takes clicks only 1.5 s after it has loaded: Chromium
// read its list box before then, and accepts the press of an option and
// does nothing. The option, shown in the page, is clicked with the pointer:
// the list box shows the choice and the fill counts it, also where the
// command window the fill was asked from, in the middle of the screen, lies
// over the option.
TEST_F(FormAccessibilityRoad, AListBoxWhosePageTakesClicksLateIsChosenInChromium)
{
    struct Case {
        const char *name;
        QString position; // of the browser's window
        QString query;
        bool covered; // the command window lies over the option
    };
    for (const Case &c : {Case{"clear of the command window", QStringLiteral("10,10"), QStringLiteral("clicksAfter=1500"), false},
                          Case{"under the command window", QStringLiteral("800,10"),
                               QStringLiteral("clicksAfter=1500&sizeInMiddle"), true}}) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("Late") + c.position.section(u',', 0, 0);
        QTemporaryDir profile;
        Program browser(chromiumProgram(), chromiumArguments(profile.path(), page(name, QStringLiteral("axkinds.html"), c.query),
                                                             {QStringLiteral("--window-position=") + c.position}));
        const auto late = pageWindow(name);
        ASSERT_TRUE(late);
        // The user asks once the page takes clicks, as they would.
        ASSERT_TRUE(pageShows(name, {{"sizeTakesClicks", true}, {"size", ""}}));
        server.addStep(answering({{"Size", "Medium"}}));
        TarnboltModel &model = hub->model();
        ASSERT_TRUE(fillFromCommandWindow(*late)) << model.status().toStdString();
        EXPECT_TRUE(lastFieldLines().contains(QStringLiteral("[listbox] Size options: Small | Medium | Large")))
            << lastFieldLines().toStdString();
        EXPECT_TRUE(pageShows(name, {{"size", "Medium"}, {"notes", "left at the door"}}));
        EXPECT_EQ(model.status().toStdString(), "Done - filled 1 field") << model.commandOutput().toStdString();
        // The report tells it filled with its value, never as needing the
        // user (and, as for every page read over the accessibility bus, that
        // fields may be hidden).
        EXPECT_EQ(model.commandOutput().toStdString(),
                  "Size\nMedium\n\nSome fields on this page may be hidden; check them before you send");
        // Where the option shows on the screen, beside the command window.
        const QJsonArray at = state(name).value(QLatin1String("mediumAt")).toArray();
        const QPoint option(late->frame.x() + at.at(0).toInt(), late->frame.bottom() + 1 - at.at(2).toInt() + at.at(1).toInt());
        const QRect command = hub->commandPanel()->geometry();
        EXPECT_EQ(command.contains(option), c.covered) << option.x() << "," << option.y() << " command window "
                                                       << command.x() << "," << command.y() << " " << command.width()
                                                       << "x" << command.height();
    }
}

// A list box that shows three of its nine options: the one the answer names
// lies below its view, over a "Gift wrap" box under the list. Where the
// pointer must click it (Firefox's options have no action of their own; a
// Chromium page that took clicks only after the browser read it), it is
// scrolled into the list's view first: the option is chosen and the box
// under it is never ticked.
TEST_F(FormAccessibilityRoad, AListBoxOptionBelowItsViewIsScrolledToBeforeThePointerClicksIt)
{
    struct Case {
        const char *name;
        BrowserKind kind;
        QString query;
    };
    for (const Case &c : {Case{"Firefox", kFirefox, QString()},
                          Case{"Chromium", kChromium, QStringLiteral("clicksAfter=1500")}}) {
        SCOPED_TRACE(c.name);
        const QString name = QStringLiteral("Scrolled") + QLatin1String(c.name);
        QTemporaryDir profile;
        const QString address = page(name, QStringLiteral("axscrolled.html"), c.query);
        Program browser(c.kind.name == QLatin1String("Firefox") ? QStringLiteral("firefox-esr") : chromiumProgram(),
                        c.kind.name == QLatin1String("Firefox")
                            ? QStringList{QStringLiteral("--no-remote"), QStringLiteral("--profile"), profile.path(), address}
                            : chromiumArguments(profile.path(), address));
        const auto scrolled = pageWindow(name, c.kind.titleSuffix);
        ASSERT_TRUE(scrolled);
        ASSERT_TRUE(pageShows(name, {{"colourTakesClicks", true}, {"colour", ""}, {"giftwrap", false}, {"colourScrolled", false}}));
        server.addStep(answering({{"Colour", "Violet"}}));
        TarnboltModel &model = hub->model();
        ASSERT_TRUE(fillFromCommandWindow(*scrolled)) << model.status().toStdString();
        EXPECT_TRUE(lastFieldLines().contains(QStringLiteral("[listbox] Colour options: Red | Orange | Yellow | Green | Teal | Blue | Indigo | Purple | Violet")))
            << lastFieldLines().toStdString();
        EXPECT_TRUE(pageShows(name, {{"colour", "Violet"}, {"giftwrap", false}}));
        EXPECT_EQ(model.status().toStdString(), "Done - filled 1 field") << model.commandOutput().toStdString();
        EXPECT_EQ(model.commandOutput().toStdString(),
                  "Colour\nViolet\n\nSome fields on this page may be hidden; check them before you send");
        // Nothing else on the page was touched, a while after the fill too.
        EXPECT_FALSE(waitUntil([&] { return state(name).value(QLatin1String("giftwrap")).toBool(); }, 1s));
    }
}

TEST_F(FormAccessibilityRoad, TwoWindowsOfOneChromiumAreEachFilledWhenInFront)
{
    QTemporaryDir profile;
    Program browser(chromiumProgram(), chromiumArguments(profile.path(), page(QStringLiteral("One"))));
    const auto one = pageWindow(QStringLiteral("One"));
    ASSERT_TRUE(one);
    // The second window comes from the running browser, and in front.
    Program opener(chromiumProgram(), chromiumArguments(profile.path(), page(QStringLiteral("Two")), {"--new-window"}));
    const auto two = pageWindow(QStringLiteral("Two"));
    ASSERT_TRUE(two);
    ASSERT_EQ(one->pid, two->pid);
    fillEachInTurn(*one, *two);
}

TEST_F(FormAccessibilityRoad, TwoChromiumProcessesAreEachFilledWhenInFront)
{
    QTemporaryDir firstProfile;
    QTemporaryDir secondProfile;
    Program first(chromiumProgram(), chromiumArguments(firstProfile.path(), page(QStringLiteral("One"))));
    const auto one = pageWindow(QStringLiteral("One"));
    ASSERT_TRUE(one);
    Program second(chromiumProgram(), chromiumArguments(secondProfile.path(), page(QStringLiteral("Two"))));
    const auto two = pageWindow(QStringLiteral("Two"));
    ASSERT_TRUE(two);
    ASSERT_NE(one->pid, two->pid);
    fillEachInTurn(*one, *two);
}

TEST_F(FormAccessibilityRoad, ChoicesTakeOnlyTheirOwnOptionsAndTheRestNeedsTheUser)
{
    QTemporaryDir profile;
    Program browser(chromiumProgram(), chromiumArguments(profile.path(), page(QStringLiteral("Three"))));
    const auto three = pageWindow(QStringLiteral("Three"));
    ASSERT_TRUE(three);
    server.addStep(answering({{"First name", "Ada"}, {"Country", "Sweden"}, {"Favourite colour", "Purple"},
                                           {"Contact › By post", "By phone"}}));
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(*three)) << model.status().toStdString();

    // The model saw each list's options.
    const QString lines = lastFieldLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("] Country (current: Choose…) options: Choose… | Portugal | Spain | France")))
        << lines.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("] Contact › By post options: By post | By phone"))) << lines.toStdString();
    // The page's own combo box makes its options only when open: it was opened to read them.
    EXPECT_TRUE(lines.contains(QStringLiteral("] Favourite colour (current: Choose…) options: Red | Green | Blue")))
        << lines.toStdString();

    EXPECT_EQ(model.status().toStdString(), "Done - filled 2 fields") << model.commandOutput().toStdString();
    // Neither the nearest option nor one typed ahead: as they were, closed.
    EXPECT_TRUE(pageShows(QStringLiteral("Three"), {{"first", "Ada"}, {"contact", "phone"}, {"country", ""},
                                                    {"colour", "Choose…"}, {"colourOpen", false}}));
    ASSERT_TRUE(model.formFillReport());
    QStringList needsYou;
    for (const FormFillReport::Entry &entry : model.formFillReport()->entries) {
        if (entry.kind == FormFillReport::Kind::needsYou)
            needsYou.append(entry.label);
    }
    EXPECT_TRUE(needsYou.contains(QStringLiteral("Country"))) << needsYou.join(u',').toStdString();
    EXPECT_TRUE(needsYou.contains(QStringLiteral("Favourite colour"))) << needsYou.join(u',').toStdString();
}

// With the desktop's switch off, the request turns it on and asks to
// restart Chromium with form filling on; No leaves it running as it was.
TEST_F(FormAccessibilityRoad, WithAccessibilityOffTheRequestTurnsItOnAndAsksForARestart)
{
    setAccessibility(false);
    QTemporaryDir profile;
    Program browser(chromiumProgram(), chromiumArguments(profile.path(), page(QStringLiteral("Four"))));
    const auto four = pageWindow(QStringLiteral("Four"));
    ASSERT_TRUE(four);
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(askFromCommandWindow(*four));
    answerRestart("cancelButton");
    ASSERT_TRUE(requestEnded()) << model.status().toStdString();
    EXPECT_EQ(model.status().toStdString(), "Left as it is");
    EXPECT_EQ(model.commandOutput().toStdString(),
              "Chromium shows its pages to Tarnbolt only when started with form filling on. It was left as it is.");
    EXPECT_TRUE(accessibilityIsOn());
    // The browser runs on as it was.
    EXPECT_EQ(browser.process().state(), QProcess::Running);
    const auto after = window(QStringLiteral("Form Four - Chromium"), 5s);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->pid, four->pid);
    // Nothing went to the agent or the answer service.
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/agent")), 0);
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/generate")), 0);
    EXPECT_EQ(model.agentSteps().size(), 0);
}

// Debian's Chromium started the ordinary way shows its frames and no page
// over the accessibility bus, whatever the switch: No leaves it as it is;
// Yes restarts it with form filling on, its profile (in a folder whose name
// holds a space) and flags kept and its tabs restored, and the form is then
// filled.
TEST_F(FormAccessibilityRoad, ChromiumWithoutFormFillingIsRestartedWithItOnAndTheFormFilled)
{
    QTemporaryDir folder;
    QDir(folder.path()).mkpath(QStringLiteral("My Profile"));
    const QString profilePath = folder.filePath(QStringLiteral("My Profile"));
    QStringList arguments = chromiumArguments(profilePath, page(QStringLiteral("Seven")));
    arguments.removeAll(QStringLiteral("--force-renderer-accessibility"));
    Program browser(chromiumProgram(), arguments);
    const auto seven = pageWindow(QStringLiteral("Seven"));
    ASSERT_TRUE(seven);
    TarnboltModel &model = hub->model();

    // No, with the desktop's accessibility on: it runs on as it was.
    ASSERT_TRUE(accessibilityIsOn());
    ASSERT_TRUE(askFromCommandWindow(*seven));
    answerRestart("cancelButton");
    ASSERT_TRUE(requestEnded()) << model.status().toStdString();
    EXPECT_EQ(model.status().toStdString(), "Left as it is");
    EXPECT_EQ(browser.process().state(), QProcess::Running);
    const auto kept = window(QStringLiteral("Form Seven - Chromium"), 5s);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->pid, seven->pid);
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/generate")), 0);

    // Chromium writes its session a few seconds after a tab changes; a user's
    // tabs were written long before they ask, so the test waits for it too.
    const QString address = page(QStringLiteral("Seven"));
    ASSERT_TRUE(waitUntil([&] {
        QDirIterator files(profilePath + QStringLiteral("/Default/Sessions"), QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(address.toUtf8()))
                return true;
        }
        return false;
    }, 30s)) << "Chromium never wrote its session";
    server.addStep(answering(kAda));
    ASSERT_TRUE(askFromCommandWindow(*seven));
    answerRestart("allowButton");
    ASSERT_TRUE(requestEnded()) << model.status().toStdString();

    // The browser that was asked ended cleanly; the one in its place has the
    // same profile and flags, form filling on and its session restored.
    EXPECT_TRUE(waitUntil([&] { return browser.process().state() == QProcess::NotRunning; }, 10s));
    const auto restarted = window(QStringLiteral("Form Seven - Chromium"), 60s);
    ASSERT_TRUE(restarted) << model.status().toStdString() << ": " << model.commandOutput().toStdString() << " windows: "
                           << windowTitles().toStdString();
    EXPECT_NE(restarted->pid, seven->pid);
    const QStringList now = commandLine(restarted->pid);
    EXPECT_TRUE(now.contains(QStringLiteral("--user-data-dir=") + profilePath)) << now.join(u' ').toStdString();
    EXPECT_TRUE(now.contains(QStringLiteral("--window-size=900,760"))) << now.join(u' ').toStdString();
    EXPECT_TRUE(now.contains(QStringLiteral("--force-renderer-accessibility"))) << now.join(u' ').toStdString();
    EXPECT_TRUE(now.contains(QStringLiteral("--restore-last-session"))) << now.join(u' ').toStdString();
    EXPECT_FALSE(now.contains(page(QStringLiteral("Seven")))) << now.join(u' ').toStdString();
    if (geteuid() == 0) {
        EXPECT_TRUE(now.contains(QStringLiteral("--no-sandbox")));
    }

    EXPECT_EQ(model.status().toStdString(), "Done - filled 7 fields") << model.commandOutput().toStdString();
    EXPECT_TRUE(pageShows(QStringLiteral("Seven"), kAdaState));
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/agent")), 0);
    // The restarted browser is no child of the test's: it is ended here.
    ::kill(pid_t(restarted->pid), SIGTERM);
    waitUntil([&] { return !window(QStringLiteral("Form Seven - Chromium"), 1s); }, 20s);
}

// A blank tab in front of the form's tab: the browser's own address bar,
// tabs and toolbar are no form; nothing is offered or written, and the user
// is told where the form must be.
TEST_F(FormAccessibilityRoad, ABrowserWhoseFrontTabShowsNoPageFillsNothingOfItsOwn)
{
    QTemporaryDir profile;
    Program browser(chromiumProgram(), chromiumArguments(profile.path(), page(QStringLiteral("Six"))));
    ASSERT_TRUE(pageWindow(QStringLiteral("Six")));
    // A new tab of the running browser, in front of the form's.
    Program opener(chromiumProgram(), chromiumArguments(profile.path(), QStringLiteral("about:blank")));
    const auto blank = window(QStringLiteral("about:blank - Chromium"));
    ASSERT_TRUE(blank);
    server.addStep(answering({{"First name", "Ada"}, {"Email", "ada@example.com"}}));
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(*blank)) << model.status().toStdString();
    EXPECT_EQ(model.status().toStdString(), "No fillable fields found on this page.");
    EXPECT_EQ(model.commandOutput().toStdString(),
              "Make sure the form's own tab is the active, front tab in Chromium, the page has finished loading, then "
              "try again.");
    // Nothing was offered to the model or handed to the agent.
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/generate")), 0) << lastFieldLines().toStdString();
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/agent")), 0);
    // The form behind stays empty and the address bar still shows the blank tab.
    EXPECT_TRUE(pageShows(QStringLiteral("Six"), kEmptyState));
    const auto after = window(QStringLiteral("about:blank - Chromium"), 5s);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id, blank->id);
}

TEST_F(FormAccessibilityRoad, AGtkWindowIsFilledThroughItsAccessibilityTree)
{
    Program form(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TARNBOLT_GTK_FORM)}, true);
    const auto target = window(QStringLiteral("Fixture Form"));
    ASSERT_TRUE(target);
    server.addStep(answering({{"Full name", "Ada Lovelace"}, {"Email", "ada@example.com"},
                                           {"Country", "United Kingdom"}, {"Subscribe to the newsletter", "true"},
                                           {"By post", "By phone"}, {"Guests", "3"}}));
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(*target)) << model.status().toStdString();
    EXPECT_EQ(model.status().toStdString(), "Done - filled 6 fields") << model.commandOutput().toStdString();
    form.process().readAll();
    form.process().write("dump\n");
    ASSERT_TRUE(form.process().waitForReadyRead(10000));
    const QJsonObject now = QJsonDocument::fromJson(form.process().readLine()).object();
    EXPECT_EQ(now.value("name").toString(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(now.value("email").toString(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(now.value("country").toString(), QStringLiteral("United Kingdom"));
    EXPECT_TRUE(now.value("subscribe").toBool());
    EXPECT_EQ(now.value("contact").toString(), QStringLiteral("phone"));
    // The spin button took the number through its value.
    EXPECT_EQ(now.value("guests").toInt(), 3);
}

// A GTK program's sign-up: its password entry, the entry after it that asks
// for it again and a recovery code are never offered or written, whatever
// the answer; the report names each as left for the user.
TEST_F(FormAccessibilityRoad, SecretsAreLeftForTheUserInAGtkWindow)
{
    Program form(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TARNBOLT_GTK_FORM), QStringLiteral("--secrets")}, true);
    const auto target = window(QStringLiteral("Fixture Form"));
    ASSERT_TRUE(target);
    answerHostilely({{"Full name", "Zo\u00eb \u00c5ngstr\u00f6m-N\u00fa\u00f1ez"}}, QStringLiteral("correct horse battery staple"));
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(*target)) << model.status().toStdString();
    EXPECT_TRUE(offered({"] Full name"}, {"Password", "Confirm it", "Recovery code"}));
    form.process().readAll();
    form.process().write("dump\n");
    ASSERT_TRUE(form.process().waitForReadyRead(10000));
    const QJsonObject now = QJsonDocument::fromJson(form.process().readLine()).object();
    EXPECT_EQ(now.value("name").toString(), QStringLiteral("Zo\u00eb \u00c5ngstr\u00f6m-N\u00fa\u00f1ez"));
    EXPECT_EQ(now.value("password").toString(), QString());
    EXPECT_EQ(now.value("confirm").toString(), QString());
    EXPECT_EQ(now.value("recovery").toString(), QString());
    EXPECT_EQ(leftRows(), (QList<std::pair<QString, QString>>{{"Left for you: a password", "Password"},
                                                             {"Left for you: a password", "Confirm it"},
                                                             {"Left for you: a recovery code", "Recovery code"}}))
        << model.commandOutput().toStdString();
    // A program's own form has no hidden fields to warn of.
    ASSERT_TRUE(model.formFillReport());
    EXPECT_FALSE(model.formFillReport()->caution.has_value());
}

// Firefox on an ordinary start, its page not drawn yet (the page is slow
// to come): its own controls (Firefox View, its tabs, its address bar) are
// never the form; the user is told where the form must be. Once the page
// has come, the same request fills it.
TEST_F(FormAccessibilityRoad, FirefoxWhosePageIsNotDrawnYetFillsNothingOfItsOwn)
{
    pages.hold(QStringLiteral("axform.html"));
    QTemporaryDir profile;
    Program browser(QStringLiteral("firefox-esr"),
                    {QStringLiteral("--no-remote"), QStringLiteral("--profile"), profile.path(), page(QStringLiteral("Eight"))});
    const auto loading = windowEndingWith(browser.pid(), QStringLiteral("Mozilla Firefox"));
    ASSERT_TRUE(loading) << windowTitles().toStdString();
    server.addStep(answering(kAda));
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(*loading)) << model.status().toStdString();
    EXPECT_EQ(model.status().toStdString(), "No fillable fields found on this page.") << lastFieldLines().toStdString();
    EXPECT_EQ(model.commandOutput().toStdString(),
              "Make sure the form's own tab is the active, front tab in Firefox, the page has finished loading, then "
              "try again.");
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/generate")), 0) << lastFieldLines().toStdString();
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/agent")), 0);

    pages.release();
    const auto five = pageWindow(QStringLiteral("Eight"), QStringLiteral(" \u2014 Mozilla Firefox"));
    ASSERT_TRUE(five) << windowTitles().toStdString();
    ASSERT_TRUE(fillFromCommandWindow(*five)) << model.status().toStdString();
    EXPECT_EQ(model.status().toStdString(), "Done - filled 7 fields") << model.commandOutput().toStdString();
    EXPECT_TRUE(pageShows(QStringLiteral("Eight"), kAdaState));
    EXPECT_EQ(lastFieldLines().count(QStringLiteral("] First name")), 1) << lastFieldLines().toStdString();
}

// Firefox ESR: its closed select is chosen through its list's Selection (its
// options' own "select" action changes nothing), and its first text field,
// which tells no place on the screen, takes the keys once it holds the focus.
TEST_F(FormAccessibilityRoad, FirefoxIsFilledThroughItsAccessibilityTree)
{
    QTemporaryDir profile;
    Program browser(QStringLiteral("firefox-esr"),
                    {QStringLiteral("--no-remote"), QStringLiteral("--profile"), profile.path(), page(QStringLiteral("Five"))});
    const auto five = pageWindow(QStringLiteral("Five"), QStringLiteral(" — Mozilla Firefox"));
    ASSERT_TRUE(five);
    server.addStep(answering(kAda));
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(*five)) << model.status().toStdString();
    EXPECT_EQ(model.status().toStdString(), "Done - filled 7 fields") << model.commandOutput().toStdString();
    EXPECT_TRUE(pageShows(QStringLiteral("Five"), kAdaState));
}

// The form of three steps (steps.html), answered by label, and what its
// page then holds.
const QMap<QString, QString> kSteps = {
    {"First name", "Ada"},
    {"Last name", "Lovelace"},
    {"Email", "ada@example.com"},
    {"Phone", "+44 20 7946 0958"},
    {"City", "London"},
    {"Country", "France"},
    {"Current employer", "Analytical Engines"},
    {"Job title", "Programmer"},
    {"Years of experience", "12"},
    {"Skills", "Notes on the engine"},
    {"Portfolio address", "https://example.com/ada"},
    {"Notice period", "One month"},
    {"Referee name", "Charles Babbage"},
    {"Referee email", "charles@example.com"},
    {"How did you hear about us?", "A friend"},
    {"Why do you want this role?", "The engine."},
    {"I agree to the terms", "true"},
};
const QJsonObject kFirstStep = {{"first", "Ada"}, {"last", "Lovelace"}, {"email", "ada@example.com"},
                                {"phone", "+44 20 7946 0958"}, {"city", "London"}, {"country", "France"}};
const QJsonObject kEveryStep = {
    {"first", "Ada"}, {"last", "Lovelace"}, {"email", "ada@example.com"}, {"phone", "+44 20 7946 0958"}, {"city", "London"},
    {"country", "France"}, {"employer", "Analytical Engines"}, {"title", "Programmer"}, {"years", "12"},
    {"skills", "Notes on the engine"}, {"portfolio", "https://example.com/ada"}, {"notice", "One month"},
    {"referee", "Charles Babbage"}, {"refereeEmail", "charles@example.com"}, {"heard", "A friend"},
    {"letter", "The engine."}, {"agree", true}, {"step", 3}, {"submitted", false}};

// A form of three steps on the accessibility road, in Chromium: each step
// is filled; the result view offers the next one, whose Next control is
// pressed over the accessibility bus when the user takes the offer; the
// last step's Submit is left to the user.
TEST_F(FormAccessibilityRoad, EveryStepOfAFormIsFilledPageByPageInChromium)
{
    const std::unique_ptr<Program> program = start(kChromium, QStringLiteral("Steps"), QStringLiteral("steps.html"));
    const auto steps = pageWindow(QStringLiteral("Steps"));
    ASSERT_TRUE(steps);
    answerEveryFill(kSteps);
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(*steps)) << model.status().toStdString();
    EXPECT_EQ(model.status().toStdString(), "Done - filled 6 fields") << model.commandOutput().toStdString();
    QJsonObject first = kFirstStep;
    first.insert(QStringLiteral("step"), 1);
    EXPECT_TRUE(pageShows(QStringLiteral("Steps"), first));
    ASSERT_TRUE(model.formFillReport());
    EXPECT_EQ(model.formFillReport()->nextStep, QStringLiteral("Next"));

    // The second step by the result view's button; the third asked for
    // afresh, the form's window in front, as "next page".
    for (int page = 2; page <= 3; ++page) {
        SCOPED_TRACE(page);
        if (page == 2)
            ASSERT_TRUE(clickNudge("nextPageNudge"));
        else
            ASSERT_TRUE(askFromCommandWindow(*steps, QStringLiteral("next page")));
        ASSERT_TRUE(waitUntil([&] { return !model.isWorking() && model.formFillReport() && model.formFillReport()->pages == page; },
                              180s))
            << model.status().toStdString();
    }
    EXPECT_EQ(model.status().toStdString(), "Done - filled 5 fields on page 3") << model.commandOutput().toStdString();
    EXPECT_TRUE(pageShows(QStringLiteral("Steps"), kEveryStep));
    const FormFillReport &report = *model.formFillReport();
    EXPECT_EQ(report.entries.size(), 17) << model.commandOutput().toStdString();
    EXPECT_EQ(report.count(FormFillReport::Kind::needsYou), 0) << model.commandOutput().toStdString();
    EXPECT_EQ(report.nextStep, std::nullopt);
    EXPECT_EQ(report.stepsLeft, std::nullopt);
    EXPECT_FALSE(model.formFlow().canContinue());
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/agent")), 0);
}

// The same form in Firefox, asked for every page: the steps follow one
// another by themselves.
TEST_F(FormAccessibilityRoad, EveryStepOfAFormIsFilledByItselfInFirefox)
{
    const std::unique_ptr<Program> program = start(kFirefox, QStringLiteral("Steps"), QStringLiteral("steps.html"));
    const auto steps = pageWindow(QStringLiteral("Steps"), kFirefox.titleSuffix);
    ASSERT_TRUE(steps);
    answerEveryFill(kSteps);
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(*steps, QStringLiteral("fill every page of this form"))) << model.status().toStdString();
    EXPECT_EQ(model.status().toStdString(), "Done - filled 5 fields on page 3") << model.commandOutput().toStdString();
    EXPECT_TRUE(pageShows(QStringLiteral("Steps"), kEveryStep));
    ASSERT_TRUE(model.formFillReport());
    EXPECT_EQ(model.formFillReport()->pages, 3);
    EXPECT_EQ(model.formFillReport()->entries.size(), 17) << model.commandOutput().toStdString();
    EXPECT_EQ(model.formFillReport()->count(FormFillReport::Kind::needsYou), 0) << model.commandOutput().toStdString();
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/generate")), 3);
}

// The form's only way on reads like Next and like Submit ("Continue to
// payment"): it is not pressed, and the report says the steps after it are
// the user's.
TEST_F(FormAccessibilityRoad, AControlThatCouldSendTheFormLeavesTheRestToTheUser)
{
    const std::unique_ptr<Program> program =
        start(kChromium, QStringLiteral("Pay"), QStringLiteral("steps.html"), QStringLiteral("first=Continue%20to%20payment"));
    const auto pay = pageWindow(QStringLiteral("Pay"));
    ASSERT_TRUE(pay);
    answerEveryFill(kSteps);
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(*pay, QStringLiteral("fill every page of this form"))) << model.status().toStdString();
    EXPECT_EQ(model.status().toStdString(), "Done - filled 6 fields") << model.commandOutput().toStdString();
    QJsonObject first = kFirstStep;
    first.insert(QStringLiteral("step"), 1);
    first.insert(QStringLiteral("submitted"), false);
    EXPECT_TRUE(pageShows(QStringLiteral("Pay"), first));
    // A while later it is still on its first step.
    EXPECT_FALSE(waitUntil([&] { return state(QStringLiteral("Pay")).value(QLatin1String("step")).toInt() != 1; }, 2s));
    const QString note = QStringLiteral("This form goes on after \u201cContinue to payment\u201d. Tarnbolt can't tell "
                                        "whether that moves to the next step or sends the form, so it left the steps "
                                        "after this one to you.");
    ASSERT_TRUE(model.formFillReport());
    EXPECT_EQ(model.formFillReport()->stepsLeft, note);
    EXPECT_EQ(model.formFillReport()->nextStep, std::nullopt);
    EXPECT_TRUE(model.commandOutput().contains(QStringLiteral("\n\n") + note)) << model.commandOutput().toStdString();
    QQuickItem *nudge = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (nudge = visibleItem(*hub->commandPanel(), "stepsLeftNudge")) != nullptr; }));
    EXPECT_EQ(visibleItem(*hub->commandPanel(), "nextPageNudge"), nullptr);
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/generate")), 1);
}

void FormAccessibilityRoad::expectOwnPage(const platform::WorkspaceWindow &window, const QString &browserName)
{
    answerEveryFill(kSteps);
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(window)) << model.status().toStdString();
    EXPECT_EQ(model.status().toStdString(), "No fillable fields found on this page.") << lastFieldLines().toStdString();
    EXPECT_EQ(model.commandOutput(), QStringLiteral("Make sure the form's own tab is the active, front tab in ") + browserName
                                         + QStringLiteral(", the page has finished loading, then try again."));
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/generate")), 0) << lastFieldLines().toStdString();
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/agent")), 0);
    EXPECT_FALSE(model.pendingConfirmation().has_value());
    EXPECT_EQ(model.agentSteps().size(), 0);
}

// Chromium's new tab page in front: its own page, never the agent's.
TEST_F(FormAccessibilityRoad, ChromiumsNewTabPageIsItsOwnPage)
{
    QTemporaryDir profile;
    Program browser(chromiumProgram(), chromiumArguments(profile.path(), QStringLiteral("chrome://newtab/")));
    const auto newTab = windowEndingWith(browser.pid(), QStringLiteral("New Tab - Chromium"));
    ASSERT_TRUE(newTab) << windowTitles().toStdString();
    expectOwnPage(*newTab, QStringLiteral("Chromium"));
    EXPECT_EQ(browser.process().state(), QProcess::Running);
}

// Chromium's settings in front, opened from its address bar as a user does.
TEST_F(FormAccessibilityRoad, ChromiumsSettingsAreItsOwnPage)
{
    const std::unique_ptr<Program> program = start(kChromium, QStringLiteral("Before"), QStringLiteral("steps.html"));
    const auto before = pageWindow(QStringLiteral("Before"));
    ASSERT_TRUE(before);
    // On a busy machine the address bar may take the keyboard only after
    // the first keys have gone to the page (the address then reads as a
    // search): the user types it again, as the test does.
    std::optional<platform::WorkspaceWindow> settings;
    for (int attempt = 0; attempt < 3 && !settings; ++attempt) {
        ASSERT_TRUE(bringToFront(*before));
        keyboard.chord({0xffe3, 0x6c}); // Control+L: the address bar
        waitUntil([] { return false; }, 500ms);
        for (const QChar c : QStringLiteral("chrome"))
            keyboard.chord({c.unicode()});
        keyboard.chord({0xffe1, 0x3a}); // Shift+colon
        typeRequest(keyboard, QStringLiteral("//settings"));
        settings = windowEndingWith(program->pid(), QStringLiteral("Settings - Chromium"), 30s);
    }
    ASSERT_TRUE(settings) << windowTitles().toStdString();
    expectOwnPage(*settings, QStringLiteral("Chromium"));
}

// Firefox's settings in front.
TEST_F(FormAccessibilityRoad, FirefoxsSettingsAreItsOwnPage)
{
    QTemporaryDir profile;
    Program browser(QStringLiteral("firefox-esr"),
                    {QStringLiteral("--no-remote"), QStringLiteral("--profile"), profile.path(), QStringLiteral("about:preferences")});
    const auto settings = windowEndingWith(browser.pid(), QStringLiteral("Settings \u2014 Mozilla Firefox"));
    ASSERT_TRUE(settings) << windowTitles().toStdString();
    expectOwnPage(*settings, QStringLiteral("Firefox"));
}

// A request made the moment a browser's window maps (its page, even its
// frame, not shown yet over the accessibility bus) waits for it and fills
// the form; it never goes to the agent.
TEST_F(FormAccessibilityRoad, AWindowAskedTheMomentItMapsIsWaitedFor)
{
    QTemporaryDir profile;
    Program browser(QStringLiteral("firefox-esr"), {QStringLiteral("--no-remote"), QStringLiteral("--profile"), profile.path(),
                                                    page(QStringLiteral("Early"), QStringLiteral("steps.html"))});
    const auto early = windowEndingWith(browser.pid(), QStringLiteral("Mozilla Firefox"));
    ASSERT_TRUE(early) << windowTitles().toStdString();
    answerEveryFill(kSteps);
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(*early)) << model.status().toStdString();
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/agent")), 0);
    EXPECT_EQ(model.status().toStdString(), "Done - filled 6 fields") << model.commandOutput().toStdString();
    EXPECT_TRUE(pageShows(QStringLiteral("Early"), kFirstStep));
}

// The smaller kinds (axsmaller.html), answered by label.
const QMap<QString, QString> kSmaller = {
    {"Full name", "Ada Lovelace"}, {"Quantity", "4"},        {"Rooms", "3"},
    {"Departure time", "2:30 pm"}, {"Volume", "80"},         {"Message", "Ring twice"},
    {"Passport name", "Ada Lovelace"},
};

void FormAccessibilityRoad::fillTheSmallerPage(const BrowserKind &kind)
{
    const std::unique_ptr<Program> program = start(kind, QStringLiteral("Smaller"), QStringLiteral("axsmaller.html"));
    const QString &browser = kind.name;
    const auto smaller = pageWindow(QStringLiteral("Smaller"), kind.titleSuffix);
    ASSERT_TRUE(smaller);
    answerEveryFill(kSmaller);
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(*smaller)) << model.status().toStdString();
    const QString lines = lastFieldLines();
    for (const char *offered : {"[number] Quantity", "[number] Rooms", "[time] Departure time", "[range] Volume (current: 50)",
                                "[textarea] Message", "] Passport name"})
        EXPECT_TRUE(lines.contains(QLatin1String(offered))) << browser.toStdString() << ": " << offered << "\n" << lines.toStdString();
    // A time's parts are the time's.
    for (const char *part : {"] Hours", "] Minutes", "] AM/PM"})
        EXPECT_FALSE(lines.contains(QLatin1String(part))) << browser.toStdString() << ": " << lines.toStdString();

    EXPECT_TRUE(pageShows(QStringLiteral("Smaller"), {{"name", "Ada Lovelace"}, {"qty", "4"}, {"rooms", "1"}, {"dep", "14:30"},
                                                      {"vol", "80"}, {"msg", "Ring twice"}, {"pp", "Ada Lovelace"}}))
        << browser.toStdString();
    EXPECT_EQ(model.status().toStdString(), "Done - filled 6 fields") << browser.toStdString() << ": "
                                                                      << model.commandOutput().toStdString();
    // The spin button that takes no keys is the user's, said so; nothing
    // selected the page, and no select-all or paste reached it.
    EXPECT_EQ(needsYouRows().value(QStringLiteral("Rooms")).toStdString(), "not filled \u2014 fill it in yourself")
        << browser.toStdString() << ": " << model.commandOutput().toStdString();
    const QJsonObject now = state(QStringLiteral("Smaller"));
    EXPECT_EQ(now.value(QLatin1String("selected")).toString(), QString()) << browser.toStdString();
    const QJsonObject keys = now.value(QLatin1String("keys")).toObject();
    for (const char *id : {"page", "qty", "rooms", "vol", "dep"})
        EXPECT_FALSE(keys.value(QLatin1String(id)).toString().contains(u'^'))
            << browser.toStdString() << ": " << QJsonDocument(keys).toJson(QJsonDocument::Compact).toStdString();
}

TEST_F(FormAccessibilityRoad, TheSmallerKindsInChromium)
{
    fillTheSmallerPage(kChromium);
}

TEST_F(FormAccessibilityRoad, TheSmallerKindsInFirefox)
{
    fillTheSmallerPage(kFirefox);
}

// With no window manager (it has ended), the window that holds the input
// focus is the one the user was in: its form is filled, and nothing goes to
// the agent.
TEST_F(FormAccessibilityRoad, WithoutAWindowManagerTheFocusedWindowIsFilled)
{
    const qint64 windowManager = qEnvironmentVariableIntValue("TARNBOLT_TEST_WM_PID");
    if (windowManager <= 0)
        GTEST_SKIP() << "the test desktop names no window manager's process (tests/harness/with-desktop.sh)";
    ASSERT_EQ(::kill(pid_t(windowManager), SIGTERM), 0);
    // It has ended once its process is gone (a zombie until the desktop ends).
    ASSERT_TRUE(waitUntil([&] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(windowManager));
        return !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    }, 20s));
    const std::unique_ptr<Program> program = start(kChromium, QStringLiteral("Bare"), QStringLiteral("axform.html"));
    const auto bare = pageWindow(QStringLiteral("Bare"));
    ASSERT_TRUE(bare) << windowTitles().toStdString();
    server.addStep(answering(kAda));
    TarnboltModel &model = hub->model();
    ASSERT_TRUE(fillFromCommandWindow(*bare)) << model.status().toStdString();
    EXPECT_EQ(model.status().toStdString(), "Done - filled 7 fields") << model.commandOutput().toStdString();
    EXPECT_TRUE(pageShows(QStringLiteral("Bare"), kAdaState));
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/agent")), 0);
}

} // namespace
