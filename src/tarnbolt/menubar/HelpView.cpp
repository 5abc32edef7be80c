/*
 * Builds a single Help window on the first request, shows the same one on later requests, and
 * starts the support mail and the web pages. show() creates the QML engine, the HelpContent object
 * and the view together and keeps them in kept(). The view gets the texts from HelpContent through
 * its `content` property, and HelpContent's invokable methods hand over to the HelpWindow
 * functions. Those start coroutines whose tasks nobody waits for. The support address and the two
 * page addresses go through fromEnvironment(), so a variable can replace each default.
 */
#include "tarnbolt/menubar/HelpView.h"

#include "tarnbolt/backend/AgentTransport.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"
#include "tarnbolt/command/Surface.h"
#include "tarnbolt/designkit/DesignSystem.h"

#include "platform/crash/CrashDiagnostics.h"
#include "platform/display/FreeAreas.h"
#include "platform/panels/KeyboardReturn.h"
#include "platform/opener/Opener.h"
#include "util/log/Log.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

namespace tarnbolt {

namespace HelpWindow {

namespace {

// What the Help window leaves of the screen's free area: a margin of 8 above
// and below, and room for the window manager's title bar.
constexpr int kScreenRoom = 56;

// Closes the window it watches on Esc. Taken before the view's items see the
// key: a window shortcut lost it to them. Notes whether the window had the
// keyboard when it is closed (by Esc or the window manager).
class EscapeCloses : public QObject {
public:
    using QObject::QObject;
    // Set on each Close event and taken back to false by the visibleChanged handler in show(). A
    // window hidden without a Close event therefore counts as closed without the keyboard.
    bool closedWithKeyboard = false;

protected:
    // Close events are only observed and passed on, while a plain Esc press is consumed here. The
    // active state is read during the Close event because the window is still up then; once it is
    // hidden the answer would be lost.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Null when the watched object is not a window; both checks below then fail and the event
        // goes to the base class untouched.
        auto *window = qobject_cast<QWindow *>(watched);
        if (window && event->type() == QEvent::Close)
            closedWithKeyboard = window->isActive();
        if (window && event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Only Esc without modifiers closes. Shift+Esc, for example, goes on to the view's
            // items.
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                // The close waits for the next turn of the event loop, so the window is not closed
                // in the middle of delivering its own key event. With the window as context, the
                // call is dropped if the window is destroyed first.
                QTimer::singleShot(0, window, &QWindow::close);
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

QString fromEnvironment(const char *name, const char *fallback)
{
    const QString value = qEnvironmentVariable(name).trimmed();
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

// The one Help window, kept for the life of the process; its view reads
// `content`.
struct Kept {
    // Declared ahead of the content and the view because members are destroyed in reverse order:
    // the view would go first, then the objects it uses.
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<HelpContent> content;
    // Null until the first show(), which takes that as the sign that everything still has to be
    // built.
    std::unique_ptr<QQuickView> window;
    // Who gets the keyboard back when the window closes.
    platform::KeyboardReturn keyboardReturn;
};

// Creates the Kept on the first call and returns the same one from then on.
Kept &kept()
{
    // Never destroyed: a window torn down after the application object
    // would reach for the gone font database.
    static Kept *window = new Kept;
    return *window;
}

// Joins the support mail to the shared opener and a message box. The lambda lives in this
// coroutine's frame, which stays until contactSupport() has finished even though the caller drops
// the task.
QCoro::Task<> contactSupportAndForget()
{
    // The alert is the desktop's own message box.
    const Alert alert = [](const QString &message, const QString &detail) {
        QMessageBox box;
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QStringLiteral("Tarnbolt"));
        box.setText(message);
        box.setInformativeText(detail);
        box.setStandardButtons(QMessageBox::Ok);
        // Runs its own event loop and returns when the box is dismissed, so contactSupport() goes
        // on only after that and the box can live on the stack.
        box.exec();
    };
    co_await contactSupport(platform::Opener::shared(), alert);
}

// The address is taken by value so that the coroutine frame owns it. A reference to the caller's
// temporary would dangle once the caller returns while the opening is still pending.
QCoro::Task<> openAndForget(QUrl url)
{
    co_await platform::Opener::shared().open(std::move(url));
}

} // namespace

QString supportAddress()
{
    return fromEnvironment("TARNBOLT_SUPPORT_EMAIL", kDefaultSupportAddress);
}

// The variable is read on each call. Text that does not parse gives an invalid QUrl, not an error.
QUrl websiteURL()
{
    return QUrl(fromEnvironment("TARNBOLT_WEBSITE_URL", kDefaultWebsiteUrl));
}

QUrl privacyURL()
{
    return QUrl(fromEnvironment("TARNBOLT_PRIVACY_URL", kDefaultPrivacyUrl));
}

// Size, position and event filter are set up only when the window is first built. Closing hides
// the window but keeps the object, so a later call skips straight to remembering the keyboard's
// owner and showing it.
void show()
{
    Kept &help = kept();
    if (!help.window) {
        help.engine = std::make_unique<QQmlEngine>();
        help.content = std::make_unique<HelpContent>();
        // The view does not own an engine passed to it, which is why Kept holds both. The null
        // parent makes it a top-level window.
        help.window = std::make_unique<QQuickView>(help.engine.get(), nullptr);
        QQuickView &window = *help.window;
        window.setTitle(QStringLiteral("Tarnbolt Help"));
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        // Has to come before setSource(), which creates the root object and gives it these values.
        window.setInitialProperties({{QStringLiteral("content"), QVariant::fromValue<QObject *>(help.content.get())},
                                     {QStringLiteral("dark"), SurfaceFrames::systemIsDark()}});
        window.setSource(QUrl(QStringLiteral("qrc:/tarnbolt/menubar/HelpView.qml")));
        QSize size(560, 640);
        DesignKit::keepFocusInView(window);
        // Esc closes it, as the window manager's close does; a close gives
        // the keyboard back to what had it before.
        auto *closes = new EscapeCloses(&window);
        // The filter is also the window's child, so the two go away together.
        window.installEventFilter(closes);
        // The signal comes for showing as well as hiding, hence the check. The exchange reads the
        // flag and clears it in one step, so the next close starts from false.
        QObject::connect(&window, &QWindow::visibleChanged, closes, [closes, &window](bool visible) {
            if (!visible)
                kept().keyboardReturn.giveBack(window, std::exchange(closes->closedWithKeyboard, false));
        });
        // Centred in the screen's free area, and never taller than it less
        // the margins and the window manager's title bar (nor made so by
        // its least height on a small screen at a large scale): the view
        // scrolls.
        const QScreen *screen = QGuiApplication::primaryScreen();
        // Without a screen the area stays empty; the height limits and the centring are then
        // skipped and the window keeps 560 by 640.
        const QRect area = screen ? platform::FreeAreas::shared().freeArea(*screen) : QRect();
        QSize least(460, 420);
        if (screen) {
            // A free height of 768 allows 712, so the window keeps its 640; a free height of 600
            // brings it down to 544.
            size.setHeight(std::min(size.height(), area.height() - kScreenRoom));
            // Follows the reduced height, since a larger minimum would push the window back up.
            // With 450 free, the height and the minimum both become 394 instead of a minimum of
            // 420.
            least.setHeight(std::min(least.height(), size.height()));
        }
        window.setMinimumSize(least);
        window.resize(size);
        // For a free area of 1920 by 1080 at the origin the centre is (959, 539), and taking off
        // (280, 320) puts the top left corner at (679, 219).
        if (screen)
            window.setPosition(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    QQuickView &window = *help.window;
    // Done on each call and before the window asks to be activated; afterwards the Help window
    // itself would be the one with the keyboard.
    help.keyboardReturn.remember(window);
    window.show();
    // For a window that is already visible show() changes nothing, so raising and activating are
    // what bring it forward.
    window.raise();
    window.requestActivate();
}

// Returns as soon as the coroutine first suspends. The outcome is not passed back; the user learns
// of a failure from the alert.
void contactSupport()
{
    contactSupportAndForget();
}

// The leading line breaks leave room for the user's own words above the signature. Version "1.2"
// with an empty build gives "Tarnbolt 1.2 (?)". The system text is added as it is, without a "?"
// when empty.
QString mailBody(const QString &version, const QString &build, const QString &system)
{
    const QString unknown = QStringLiteral("?");
    return QStringLiteral("\n\n\n—\nTarnbolt ") + (version.isEmpty() ? unknown : version) + QStringLiteral(" (")
        + (build.isEmpty() ? unknown : build) + QStringLiteral(")\n") + system;
}

// Subject and body are encoded one by one before they are joined, so a "&" or "=" inside the text
// cannot be taken for a separator. A line break in the body becomes %0A.
QUrl mailUrl(const QString &body)
{
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(supportAddress());
    url.setQuery(QStringLiteral("subject=") + QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("Tarnbolt support")))
                 + QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body)));
    return url;
}

// The opener is held by reference across the wait and must outlive the task, while the alert is a
// copy kept in the coroutine frame. An invalid address, a missing handler and a failed opening all
// end in the same fallback.
QCoro::Task<bool> contactSupport(platform::Opener &opener, Alert alert)
{
    const QString body = mailBody(platform::ProgramVersion::shortVersion().value_or(QString()),
                                  platform::ProgramVersion::buildVersion().value_or(QString()),
                                  AgentAPI::operatingSystem());
    const QUrl url = mailUrl(body);
    // Opening without a handler would fail silently on some desktops: the
    // handler is asked for first.
    if (url.isValid() && opener.handlerFor(url)) {
        // A false result does not return here but falls through to the clipboard and the alert.
        const bool opened = co_await opener.open(url);
        if (opened)
            co_return true;
    }
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        // Only the bare address is put there, not the mailto link, so it can be pasted into a
        // webmail's recipient field.
        clipboard->clear();
        clipboard->setText(supportAddress());
    }
    platform::logLine(QStringLiteral("no mail application takes the support mail; the address was copied"));
    // Calling an empty std::function would throw, so a caller may pass none and still get the
    // clipboard and the log line.
    if (alert)
        alert(QStringLiteral("Email ") + supportAddress(),
              QStringLiteral("No mail app is set up, so the address was copied to your clipboard."));
    co_return false;
}

} // namespace HelpWindow

// ---------------------------------------------------------------------------
// The content

QVariantList HelpContent::gettingStarted()
{
    // Title and detail arrive as QString because a tip may need a value filled in first, as the
    // command bar tip does with its shortcut.
    const auto tip = [](const char *symbol, const char *tint, const QString &title, const QString &detail) {
        return QVariantMap{{QStringLiteral("symbol"), QString::fromUtf8(symbol)},
                           {QStringLiteral("tint"), QString::fromUtf8(tint)},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("detail"), detail}};
    };
    // Built once, on the first call. The shortcut named here is the default one, not the user's
    // current choice, so the text stays right for the life of the process.
    static const QVariantList tips = {
        tip("menubar.rectangle", "blue", QStringLiteral("Start from the tray"),
            QStringLiteral("Click the Tarnbolt icon in the tray to type a request or run a routine like Start my day. "
                           "Right-click the icon for more.")),
        tip("command", "orange", QStringLiteral("Open the command bar"),
            QStringLiteral("Press the shortcut you picked during setup (%1 by default) from any app.")
                .arg(KeyboardShortcutOption::option(KeyboardShortcutOption::defaultID).displayName)),
        tip("circle.dashed.inset.filled", "teal", QStringLiteral("Use the floating bubble"),
            QStringLiteral("Click the bubble for the full panel. Drag it anywhere; right-click it to hide. Bring it "
                           "back from the ••• menu in the tray popover.")),
        tip("text.cursor", "green", QStringLiteral("Just say what you need"),
            QStringLiteral("Click into a text field first if you want Tarnbolt to write there, then describe the task "
                           "in plain words — rewrite, translate, summarize, organize files, fill a form and more.")),
        tip("gearshape", "violet", QStringLiteral("Settings"),
            QStringLiteral("Open the panel and click the gear icon to change the shortcut, appearance, bubble style, "
                           "start at login and notes.")),
    };
    return tips;
}

QVariantList HelpContent::faq()
{
    const auto topic = [](const QString &question, const QString &answer) {
        return QVariantMap{{QStringLiteral("question"), question}, {QStringLiteral("answer"), answer}};
    };
    // Also built once and handed out as the same list each time, as the CONSTANT property
    // promises. The order here is the order of the returned list.
    static const QVariantList topics = {
        topic(QStringLiteral("Why does Tarnbolt need Accessibility access?"),
              QStringLiteral("Accessibility lets Tarnbolt read the text on screen when you invoke it and type its "
                             "answer into the field you're working in. Tarnbolt turns on your desktop's "
                             "accessibility support itself when you click Grant Access in the welcome tour. If the "
                             "desktop keeps it off, turn on “Assistive technologies” in its accessibility settings "
                             "(on GNOME: gsettings set org.gnome.desktop.interface toolkit-accessibility true), then "
                             "log out and back in.")),
        topic(QStringLiteral("The shortcut doesn't open Tarnbolt."),
              QStringLiteral("Another app may use the same keys. Open Settings in the Tarnbolt panel and choose a "
                             "different command bar shortcut. You can always open Tarnbolt from the tray icon.")),
        topic(QStringLiteral("Tarnbolt can't fill a form in my browser."),
              QStringLiteral("Tarnbolt fills forms in Chromium and other Chromium-family browsers through their "
                             "remote debugging port. Quit the browser and start it again with "
                             "--remote-debugging-port=9222, for example “chromium --remote-debugging-port=9222”. "
                             "Chrome, Edge, Brave and Vivaldi refuse remote debugging on their default profile: give "
                             "them a separate one too, for example “google-chrome --remote-debugging-port=9222 "
                             "--user-data-dir=$HOME/.config/google-chrome-tarnbolt”. Firefox isn't supported.")),
        topic(QStringLiteral("Does Tarnbolt act without asking?"),
              QStringLiteral("No. Tarnbolt only reads your screen when you invoke it, skips password fields, and asks "
                             "before anything destructive, such as deleting files. Many actions can be undone from "
                             "the panel.")),
        topic(QStringLiteral("What are routines?"),
              QStringLiteral("Routines run a task on a schedule — for example, tidying your Downloads folder every "
                             "Friday. Create one from the routines drawer in the panel. Routines run only while "
                             "Tarnbolt is open, so you may want to turn on Start at login in Settings.")),
        topic(QStringLiteral("Where did the bubble go?"),
              QStringLiteral("If you hid it, click the Tarnbolt icon in the tray, open the ••• menu and choose "
                             "Show Floating Bubble. Starting Tarnbolt again from your applications opens the tray "
                             "popover.")),
        topic(QStringLiteral("What data does Tarnbolt send?"),
              QStringLiteral("The prompt you submit and the on-screen context needed to answer it go to the Tarnbolt "
                             "server set in Settings › Server, which passes them to its AI model. Besides that, "
                             "Tarnbolt sends the server its registration (a hash of this computer's identifier, "
                             "not the identifier), once a day an activity ping that says it was used that day, and "
                             "error reports when something fails or crashes: a short report of what broke, never "
                             "your text, screen or files (on unless you turn off Share error reports in Settings). "
                             "See the privacy policy for details.")),
        topic(QStringLiteral("Which server does Tarnbolt use?"),
              QStringLiteral("Tarnbolt needs a server to carry out requests: run your own tarnbolt-server with a "
                             "model of your choice, or use one you are given. Enter its address in Settings › Server "
                             "and press Test connection, which says whether it answers, whether it waits for the "
                             "owner's approval and which model it uses.")),
        topic(QStringLiteral("How do I see the welcome tour again?"),
              QStringLiteral("Click the Tarnbolt icon in the tray and choose Welcome Tour…")),
    };
    return topics;
}

// The qualifier is needed: inside the class the plain name finds this method first, and it would
// call itself.
void HelpContent::contactSupport()
{
    HelpWindow::contactSupport();
}

// The address is worked out at the click and moved into a coroutine that runs on by itself, so the
// button does not wait for the browser.
void HelpContent::openWebsite()
{
    HelpWindow::openAndForget(HelpWindow::websiteURL());
}

void HelpContent::openPrivacy()
{
    HelpWindow::openAndForget(HelpWindow::privacyURL());
}

} // namespace tarnbolt
