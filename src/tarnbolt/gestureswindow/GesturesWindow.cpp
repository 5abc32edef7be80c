#include "tarnbolt/gestureswindow/GesturesWindow.h"

#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/gestureswindow/GestureController.h"
#include "tarnbolt/gestureswindow/GestureEditor.h"
#include "tarnbolt/gestureswindow/GestureViews.h"
#include "tarnbolt/gestureswindow/GesturesPage.h"

#include "platform/display/FreeAreas.h"
#include "platform/panels/KeyboardReturn.h"

#include <QEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace tarnbolt::GesturesWindow {

namespace {

const QSize kSize(580, 640);
const QSize kMinimumSize(520, 480);
const int kEditorWidth = 540;
// The window manager's frame before it has told its size (a title bar and a
// thin border), kept free of the screen's edges.
const QMargins kAssumedFrame(4, 30, 4, 4);

bool systemIsDark()
{
    return qGuiApp && QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

// Hands each event of the watched window to `react` (closing a window only hides it).
class EventWatch : public QObject {
public:
    EventWatch(std::function<void(QEvent::Type)> react, QObject *parent)
        : QObject(parent)
        , m_react(std::move(react))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        m_react(event->type());
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(QEvent::Type)> m_react;
};

// The Gestures window: Esc that no control takes closes it, as the window
// manager's close does, and a close gives the keyboard back to what had it
// before (the panel it was opened from, else the application in front).
class GesturesView final : public QQuickView {
public:
    using QQuickView::QQuickView;

    platform::KeyboardReturn keyboardReturn;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Tab goes round the window's controls, as in the program's panels.
        if (DesignKit::wrapTab(*this, *event)) {
            event->accept();
            return;
        }
        QQuickView::keyPressEvent(event);
        if (event->isAccepted() || event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier)
            return;
        event->accept();
        close();
    }
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::Close)
            return QQuickView::event(event);
        const bool hadKeyboard = isActive();
        const bool taken = QQuickView::event(event);
        if (event->isAccepted())
            keyboardReturn.giveBack(*this, hadKeyboard);
        return taken;
    }
};

// The one window, kept for the life of the process.
struct Kept {
    QPointer<QObject> voice;
    QVariantList voiceKeys;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<GesturesPage> page;
    std::unique_ptr<GesturesView> window;
    std::unique_ptr<QQuickView> editor;
};

Kept &kept()
{
    // Never destroyed: a window torn down after the application object
    // would reach for the gone font database.
    static Kept *window = new Kept;
    return *window;
}

// Centred in the free area of its screen with the window manager's frame,
// and never taller than that (nor made so by its least height on a small
// screen at a large scale): the page scrolls.
void centre(QWindow &window, QSize size)
{
    QSize least = kMinimumSize;
    if (const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
        const QRect area = platform::FreeAreas::shared().freeArea(*screen)
                               .marginsRemoved(kAssumedFrame + QMargins(0, 8, 0, 8));
        size = size.boundedTo(area.size());
        least = least.boundedTo(size);
        window.setPosition(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    window.setMinimumSize(least);
    window.resize(size);
}

// The editor's window as high as its content wants (the view's implicit
// height), inside the screen's free area with its frame: it grows with its
// content and scrolls only what the screen cannot hold. A window the user has
// sized by hand keeps its size.
class EditorFit : public QObject {
public:
    explicit EditorFit(QQuickView &view)
        : QObject(&view)
        , m_view(view)
    {
        if (QQuickItem *root = view.rootObject())
            connect(root, &QQuickItem::implicitHeightChanged, this, [this] { fit(); });
        // The heights asked for come back from the X server later, one by
        // one; any other is the user's.
        connect(&view, &QWindow::heightChanged, this, [this](int height) {
            if (!m_asked.isEmpty() && !m_asked.contains(height))
                m_byHand = true;
        });
        // Once framed, the frame's real size counts.
        connect(&view, &QWindow::activeChanged, this, [this] {
            if (!m_framed && !m_view.frameMargins().isNull()) {
                m_framed = true;
                fit();
            }
        });
    }

    void fit()
    {
        QQuickItem *root = m_view.rootObject();
        const QScreen *screen = m_view.screen() ? m_view.screen() : QGuiApplication::primaryScreen();
        if (!root || !screen || m_byHand)
            return;
        const QRect area = platform::FreeAreas::shared().freeArea(*screen);
        const QMargins frame = m_view.frameMargins().isNull() ? kAssumedFrame : m_view.frameMargins();
        const int most = area.height() - frame.top() - frame.bottom();
        const int wanted = std::clamp(int(std::ceil(root->implicitHeight())), m_view.minimumHeight(), most);
        QRect geometry = m_view.geometry();
        geometry.setHeight(wanted);
        if (geometry.bottom() + frame.bottom() > area.bottom())
            geometry.moveBottom(area.bottom() - frame.bottom());
        if (geometry.top() - frame.top() < area.top())
            geometry.moveTop(area.top() + frame.top());
        if (geometry.left() - frame.left() < area.left())
            geometry.moveLeft(area.left() + frame.left());
        if (geometry.right() + frame.right() > area.right())
            geometry.moveRight(area.right() - frame.right());
        m_asked.append(wanted);
        if (m_asked.size() > 8)
            m_asked.removeFirst();
        m_view.setGeometry(geometry);
    }

private:
    QQuickView &m_view;
    QList<int> m_asked;
    bool m_framed = false;
    bool m_byHand = false;
};

void showEditor()
{
    Kept &k = kept();
    GestureEditor *editor = k.page->editor();
    if (!editor) {
        if (k.editor) {
            // The view lets go of the editor first; the window is made anew next time.
            k.editor->hide();
            k.editor.release()->deleteLater();
        }
        return;
    }
    if (k.editor) {
        k.editor->hide();
        k.editor.release()->deleteLater();
    }
    k.editor = std::make_unique<QQuickView>(k.engine.get(), nullptr);
    QQuickView &view = *k.editor;
    view.setTitle(editor->isNew() ? QStringLiteral("New gesture") : QStringLiteral("Edit gesture"));
    // Above the Gestures window, which stands above the program's panels.
    view.setFlags(Qt::Dialog | Qt::WindowStaysOnTopHint);
    view.setTransientParent(k.window.get());
    view.setModality(Qt::WindowModal);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setMinimumSize(QSize(480, 420));
    DesignKit::keepFocusInView(view);
    view.setInitialProperties({{QStringLiteral("editor"), QVariant::fromValue<QObject *>(editor)},
                               {QStringLiteral("dark"), systemIsDark()}});
    view.setSource(QUrl(QStringLiteral("qrc:/tarnbolt/gestureswindow/GestureEditorView.qml")));
    // Centred on the Gestures window at first, then as high as its content.
    const int height = std::max(view.minimumHeight(), int(std::ceil(view.rootObject() ? view.rootObject()->implicitHeight() : 0)));
    view.resize(kEditorWidth, height);
    if (k.window) {
        const QRect parent = k.window->geometry();
        view.setPosition(parent.center() - QPoint(kEditorWidth / 2, height / 2));
    }
    auto *fit = new EditorFit(view);
    fit->fit();
    // Closing the editor's window by the window manager is its Cancel.
    GesturesPage *page = k.page.get();
    view.installEventFilter(new EventWatch(
        [page](QEvent::Type type) {
            if (type == QEvent::Close)
                QMetaObject::invokeMethod(page, &GesturesPage::closeEditor, Qt::QueuedConnection);
        },
        &view));
    view.show();
    view.raise();
    view.requestActivate();
}

} // namespace

void setVoice(QObject *voice, const QVariantList &keyChoices)
{
    kept().voice = voice;
    kept().voiceKeys = keyChoices;
}

void show()
{
    Kept &k = kept();
    if (!k.window) {
        DesignKit::registerTypes();
        GestureViews::registerTypes();
        k.engine = std::make_unique<QQmlEngine>();
        k.page = std::make_unique<GesturesPage>(GestureController::shared(), k.voice.data(), k.voiceKeys);
        k.page->onEditorChanged = [] { showEditor(); };
        k.window = std::make_unique<GesturesView>(k.engine.get(), nullptr);
        QQuickView &window = *k.window;
        window.setTitle(QStringLiteral("Gestures"));
        // Opened from a panel that stays above other windows, it comes up
        // above that panel.
        window.setFlag(Qt::WindowStaysOnTopHint);
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        DesignKit::keepFocusInView(window);
        // The page re-checks trust while the window is shown; hiding it ends practice.
        GesturesPage *page = k.page.get();
        window.installEventFilter(new EventWatch(
            [page](QEvent::Type type) {
                if (type == QEvent::Show || type == QEvent::Hide)
                    page->setShown(type == QEvent::Show);
            },
            &window));
        window.setInitialProperties({{QStringLiteral("page"), QVariant::fromValue<QObject *>(k.page.get())},
                                     {QStringLiteral("dark"), systemIsDark()}});
        window.setSource(QUrl(QStringLiteral("qrc:/tarnbolt/gestureswindow/GesturesView.qml")));
        centre(window, kSize);
    }
    GesturesView &window = *k.window;
    window.keyboardReturn.remember(window);
    window.show();
    window.raise();
    window.requestActivate();
    if (k.editor) {
        k.editor->raise();
        k.editor->requestActivate();
    }
}

QQuickView *window()
{
    return kept().window.get();
}

GesturesPage *page()
{
    return kept().page.get();
}

QQuickView *editorWindow()
{
    return kept().editor.get();
}

} // namespace tarnbolt::GesturesWindow
