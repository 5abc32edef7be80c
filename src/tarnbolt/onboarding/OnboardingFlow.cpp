/*
 * Runs the welcome tour's window and moves between its pages. The window creates the flow and
 * hands it to the QML view as the property `flow`; calls to `go`, `advance`, `back` and `finish`
 * then change the page or end the tour. Ending it, pressing Esc or closing the window all lead to
 * `markClosed`, which sends `closed` once. Type registration, the icon provider and the initial
 * properties must be in place before the view loads its source.
 */
#include "tarnbolt/onboarding/OnboardingFlow.h"

#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/onboarding/MeshBackground.h"
#include "tarnbolt/onboarding/OnboardingDemos.h"
#include "tarnbolt/onboarding/OnboardingPages.h"
#include "tarnbolt/model/TarnboltModel.h"

#include "platform/applications/ApplicationCatalogue.h"
#include "platform/display/FreeAreas.h"

#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickView>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace tarnbolt {

namespace {

// Must stay the same as the provider name in the pages' image URLs.
const QString kIconProvider = QStringLiteral("onboardingappicon");

// The icons of installed applications, "image://onboardingappicon/<bundle
// identifier>", through the application catalogue.
class AppIconProvider final : public QQuickImageProvider {
public:
    // The `Pixmap` type makes Qt ask through `requestPixmap`.
    AppIconProvider()
        : QQuickImageProvider(QQuickImageProvider::Pixmap)
    {
    }

    QPixmap requestPixmap(const QString &id, QSize *size, const QSize &requestedSize) override
    {
        // Icons are square and follow the requested width alone: 48 × 32 asks for 48, while no
        // size or a zero width falls back to 64.
        const int side = requestedSize.isValid() && requestedSize.width() > 0 ? requestedSize.width() : 64;
        QPixmap pixmap;
        // The identifier comes from a URL and may be percent-encoded, whereas the catalogue lookup
        // needs the plain text.
        const QString identifier = QUrl::fromPercentEncoding(id.toUtf8());
        // For an unknown identifier the pixmap stays null and the reported size is 0 × 0.
        if (const auto application = platform::ApplicationCatalogue::shared().applicationForIdentifier(identifier))
            pixmap = platform::applicationIcon(*application).pixmap(side, side);
        if (size)
            *size = pixmap.size();
        return pixmap;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The flow

OnboardingFlow::OnboardingFlow(TarnboltModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
}

// Null once the model has been destroyed, since the flow holds it only through a `QPointer`.
QObject *OnboardingFlow::model() const
{
    return m_model.data();
}

void OnboardingFlow::go(int target, bool autoRepeat)
{
    if (autoRepeat)
        return;
    if (target < 0 || target >= kPageCount)
        return;
    if (target == m_page)
        return;
    const bool forward = m_page < target;
    if (forward != m_forward) {
        m_forward = forward;
        emit forwardChanged();
    }
    // The flow is the timer's context, so a pending move is dropped if the flow is destroyed
    // first.
    QTimer::singleShot(0, this, [this, target] {
        // Checked again because `m_page` does not change until this runs: two quick calls on page
        // 2 both queue a move to 3, and the second must not signal again.
        if (target == m_page)
            return;
        m_page = target;
        emit pageChanged();
    });
}

// With six pages, page 4 goes to 5 and page 5 finishes. A second call made before a queued move to
// page 5 has run still sees page 4, so it cannot end the tour by accident.
void OnboardingFlow::advance(bool autoRepeat)
{
    if (m_page >= kPageCount - 1)
        finish(autoRepeat);
    else
        go(m_page + 1, autoRepeat);
}

// Does nothing on the first page.
void OnboardingFlow::back(bool autoRepeat)
{
    if (m_page >= 1)
        go(m_page - 1, autoRepeat);
}

void OnboardingFlow::finish(bool autoRepeat)
{
    if (autoRepeat)
        return;
    emit finished();
}

// ---------------------------------------------------------------------------
// The window

OnboardingWindow::OnboardingWindow(QQmlEngine &engine, TarnboltModel &model, QObject *parent)
    : QObject(parent)
    , m_flow(std::make_unique<OnboardingFlow>(&model))
{
    // Must come before `setSource`, or the QML import of the module would fail.
    Onboarding::registerTypes();
    // The engine comes from the caller and may already have the provider from an earlier tour
    // window. It takes ownership of the one added here.
    if (!engine.imageProvider(kIconProvider))
        engine.addImageProvider(kIconProvider, new AppIconProvider);
    m_view = std::make_unique<QQuickView>(&engine, nullptr);
    QQuickView &view = *m_view;
    view.setTitle(QStringLiteral("Welcome to Tarnbolt"));
    view.setColor(Qt::black);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // Equal minimum and maximum sizes are what make the window fixed.
    const QSize size(kWidth, kHeight);
    view.setMinimumSize(size);
    view.setMaximumSize(size);
    view.resize(size);
    // Initial properties are applied while the root object is created, so they have to be set
    // before the source is loaded.
    view.setInitialProperties({{QStringLiteral("flow"), QVariant::fromValue<QObject *>(m_flow.get())}});
    view.setSource(QUrl(viewUrl()));
    view.installEventFilter(this);
    connect(m_flow.get(), &OnboardingFlow::finished, this, &OnboardingWindow::close);
}

OnboardingWindow::~OnboardingWindow()
{
    // Events sent while the view is being torn down must no longer reach this object.
    if (m_view)
        m_view->removeEventFilter(this);
    // The view refers to the flow: it goes first.
    m_view.reset();
}

QString OnboardingWindow::viewUrl()
{
    return QStringLiteral("qrc:/tarnbolt/onboarding/OnboardingView.qml");
}

void OnboardingWindow::show()
{
    // Without a screen the window is still shown, with its position left to the window system.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = platform::FreeAreas::shared().freeArea(*screen);
        // A free area of 1920 × 1040 at the origin has its centre at (959, 519), which puts the
        // window's corner at (519, 219).
        m_view->setPosition(area.center() - QPoint(kWidth / 2, kHeight / 2));
    }
    m_view->show();
    raise();
}

void OnboardingWindow::raise()
{
    m_view->raise();
    m_view->requestActivate();
}

void OnboardingWindow::close()
{
    // This sends a close event, for which the filter queues its own `markClosed`. The direct call
    // below does the work at once, and the queued one then finds `m_closed` set.
    m_view->close();
    markClosed();
}

bool OnboardingWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The close button, the window manager and close() all come this way;
    // a hiding of the program's windows for a screen capture does not.
    if (watched == m_view.get() && event->type() == QEvent::Close)
        QTimer::singleShot(0, this, &OnboardingWindow::markClosed);
    // Esc closes the tour as any other close does (it counts as seen). Taken
    // here, before the pages' own key handling, which takes every key it is
    // given (a window shortcut never saw it).
    if (watched == m_view.get() && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Only a plain, first press counts: Shift+Esc or a held key goes on to the handling below.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !key->isAutoRepeat()) {
            // Deferred so that the window is not closed, and perhaps dropped by its owner, while
            // it is still delivering this key press.
            QTimer::singleShot(0, this, &OnboardingWindow::close);
            return true;
        }
        // Tab goes round the shown page's controls, as in the program's
        // other windows.
        if (DesignKit::wrapTab(*m_view, *key))
            return true;
    }
    // The close event is only observed: it passes on, so the view still closes in the usual way.
    return QObject::eventFilter(watched, event);
}

void OnboardingWindow::markClosed()
{
    if (m_closed)
        return;
    // Set before the view is hidden and the signal sent, so a handler that calls `close` again
    // causes no second `closed`.
    m_closed = true;
    if (m_view->isVisible())
        m_view->hide();
    emit closed();
}

// ---------------------------------------------------------------------------

namespace Onboarding {

void registerTypes()
{
    // Each window's constructor calls this, but the types need registering only once per process.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    const char *module = "Tarnbolt.Onboarding";
    qmlRegisterType<ExampleSelection>(module, 1, 0, "ExampleSelection");
    qmlRegisterType<CapabilityDemo>(module, 1, 0, "CapabilityDemo");
    qmlRegisterType<TelegramDemo>(module, 1, 0, "TelegramDemo");
    qmlRegisterType<GestureDemo>(module, 1, 0, "GestureDemo");
    qmlRegisterType<CapabilitiesPageState>(module, 1, 0, "CapabilitiesPageState");
    qmlRegisterType<TelegramPageState>(module, 1, 0, "TelegramPageState");
    qmlRegisterType<GesturesPageState>(module, 1, 0, "GesturesPageState");
    qmlRegisterType<PermissionsPageState>(module, 1, 0, "PermissionsPageState");
    qmlRegisterType<AllSetPageState>(module, 1, 0, "AllSetPageState");
    qmlRegisterType<MeshBackground>(module, 1, 0, "MeshBackground");
    // QML may name the type but not create one; the text is the error it gets if it tries.
    qmlRegisterUncreatableType<OnboardingFlow>(module, 1, 0, "OnboardingFlow", QStringLiteral("made by the window"));
}

} // namespace Onboarding

} // namespace tarnbolt
