#include "tarnbolt/command/PromptPanelSurface.h"

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/command/HubPlacement.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/PromptPresenter.h"
#include "tarnbolt/command/QuickActionsPresenters.h"
#include "tarnbolt/voice/Voice.h"
#include "tarnbolt/notes/Notes.h"
#include "tarnbolt/notes/ClipboardHistory.h"
#include "tarnbolt/notes/views/ClipboardSectionModel.h"
#include "tarnbolt/routines/views/RoutineViews.h"

#include "platform/panels/PanelWindowing.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <utility>

namespace tarnbolt {

using namespace SurfaceFrames;

PromptPanelSurface::PromptPanelSurface(SurfaceHost &host)
    : Surface(host)
    , m_presenter(std::make_unique<PromptPresenter>(host.model()))
    , m_classicSection(std::make_unique<QuickActionsSectionPresenter>(host.model(), false))
    , m_glowSection(std::make_unique<QuickActionsSectionPresenter>(host.model(), true))
    , m_drawer(std::make_unique<ShortcutDrawerPresenter>(host.model()))
    , m_clipboard(std::make_unique<ClipboardSectionModel>(ClipboardHistory::shared()))
    , m_routines(std::make_unique<RoutinesDrawerPresenter>(host.model(), RoutineStore::shared()))
{
    // A shortcut that put its prompt into the composer hands the field the focus.
    PromptPresenter *prompt = m_presenter.get();
    connect(m_drawer.get(), &ShortcutDrawerPresenter::selected, prompt, &PromptPresenter::focusRequested);
    connect(m_classicSection.get(), &QuickActionsSectionPresenter::selected, prompt, &PromptPresenter::focusRequested);
    connect(m_glowSection.get(), &QuickActionsSectionPresenter::selected, prompt, &PromptPresenter::focusRequested);
}

PromptPanelSurface::~PromptPanelSurface()
{
    m_animation.reset();
    dropPanel();
}

DismissalPolicy PromptPanelSurface::dismissalPolicy() const
{
    DismissalPolicy policy;
    policy.closesWithBubble = true;
    return policy;
}

void PromptPanelSurface::make()
{
    if (m_panel)
        return;
    TarnboltModel &model = host().model();
    m_panel = makePanel(QStringLiteral("qrc:/tarnbolt/command/PromptView.qml"),
                        {
                            {QStringLiteral("presenter"), QVariant::fromValue<QObject *>(m_presenter.get())},
                            {QStringLiteral("appModel"), QVariant::fromValue<QObject *>(&model)},
                            {QStringLiteral("classicSection"), QVariant::fromValue<QObject *>(m_classicSection.get())},
                            {QStringLiteral("glowSection"), QVariant::fromValue<QObject *>(m_glowSection.get())},
                            {QStringLiteral("drawer"), QVariant::fromValue<QObject *>(m_drawer.get())},
                            {QStringLiteral("notesStore"), QVariant::fromValue<QObject *>(&NotesStore::shared())},
                            {QStringLiteral("clipboardSection"), QVariant::fromValue<QObject *>(m_clipboard.get())},
                            {QStringLiteral("routines"), QVariant::fromValue<QObject *>(m_routines.get())},
                        });
    if (QQuickItem *view = m_panel->rootObject()) {
        connect(view, SIGNAL(voiceCancelRequested()), &VoiceInput::shared(), SLOT(cancel()));
        // The paperclip chooses the profile document of form fills.
        connect(view, SIGNAL(attachRequested()), this, SLOT(attachProfileDocument()));
    }
    m_panel->setOnCancel([this] { escape(); });
    // Text typed in the panel that no control takes (or typed while the
    // keyboard is still being handed to the panel) goes after the field's text.
    m_panel->setOnStrayText([this](const QKeyEvent &typed) { giveFieldTheKeyboard(&typed); });
    // The keyboard given back to the panel with no control holding it (by a
    // closed settings panel or window) goes to the request field.
    connect(m_panel.get(), &QWindow::activeChanged, this, [this] {
        if (!m_panel->isActive())
            return;
        // Handed over from a side view: what is typed next goes after the
        // field's text.
        if (std::exchange(m_typingOn, false)) {
            if (QQuickItem *field = shownField())
                field->setProperty("cursorPosition", field->property("length"));
        }
        QQuickItem *focused = m_panel->activeFocusItem();
        if (!focused || focused == m_panel->contentItem() || focused == m_panel->rootObject())
            Q_EMIT m_presenter->focusRequested();
    });
    moveByBackground(*m_panel);
    // The view's size follows its layout (the bubble style, drawers, results):
    // the panel is re-fitted whenever it changes.
    if (QQuickItem *view = m_panel->rootObject()) {
        connect(view, &QQuickItem::implicitWidthChanged, this, &PromptPanelSurface::scheduleResize);
        connect(view, &QQuickItem::implicitHeightChanged, this, &PromptPanelSurface::scheduleResize);
    }
    // Each showing focuses the field and turns the placeholder; hiding stops it.
    connect(m_panel.get(), &QWindow::visibleChanged, m_presenter.get(), [this](bool visible) {
        if (visible)
            m_presenter->panelShown();
        else
            m_presenter->panelHidden();
    });
    // Re-fit when results appear or a request starts or ends, once the views settled.
    connect(&model, &TarnboltModel::showResultsChanged, this, [this] { repositionAfter(10); });
    connect(&model, &TarnboltModel::isWorkingChanged, this, [this] { repositionAfter(120); });
}

void PromptPanelSurface::show()
{
    m_presenter->setSystemDark(systemIsDark());
    Surface::show();
    if (m_placed)
        return;
    m_placed = true;
    repositionAfter(10);
    repositionAfter(120);
}

void PromptPanelSurface::place()
{
    // The first opening puts the panel beside the bubble; later ones leave
    // it where it was.
    const QSizeF size = m_placed ? QSizeF(m_panel->size()) : fittingSize(*m_panel);
    const QRectF rest = m_placed ? frameOf(*m_panel) : HubPlacement::promptBesideBubble(host().bubbleFrame(), size);
    setFrame(*m_panel, fitted(statusAnchoredFrame(size).value_or(rest)));
}

std::optional<QRectF> PromptPanelSurface::statusAnchoredFrame(const QSizeF &size) const
{
    if (host().isBubbleVisible())
        return std::nullopt;
    const std::optional<QRectF> anchor = host().statusAnchor();
    if (!anchor)
        return std::nullopt;
    const bool upwards = HubPlacement::opensUpwards(*anchor, HubPlacement::currentScreens());
    return HubPlacement::promptUnderStatusItem(*anchor, size, upwards);
}

void PromptPanelSurface::bubbleMoved(QPoint offset)
{
    if (isVisible())
        setFrame(*m_panel, frameOf(*m_panel).translated(offset));
}

// Inside the free area of its monitor less the margins, and never taller
// than that (its top edge kept): the view scrolls the rest.
QRectF PromptPanelSurface::fitted(const QRectF &frame) const
{
    const QList<HubPlacement::Screen> screens = HubPlacement::currentScreens();
    const QRectF bounded(frame.topLeft(),
                         HubPlacement::boundedToScreen(frame.size(), HubPlacement::visibleFrameAround(frame, screens)));
    const QRectF onScreen = HubPlacement::fitOnScreen(bounded, screens);
    if (!host().isBubbleVisible())
        return onScreen;
    return HubPlacement::clearOfBubble(onScreen, host().bubbleFrame(), screens);
}

void PromptPanelSurface::bubbleDragEnded()
{
    if (!isVisible())
        return;
    if (m_animation)
        m_animation->stop();
    setFrame(*m_panel, fitted(frameOf(*m_panel)));
}

QQuickItem *PromptPanelSurface::shownField() const
{
    if (!m_panel || !m_panel->rootObject())
        return nullptr;
    const QList<QQuickItem *> fields = m_panel->rootObject()->findChildren<QQuickItem *>(QStringLiteral("promptField"));
    const auto shown = std::find_if(fields.begin(), fields.end(), [](QQuickItem *field) { return field->isVisible(); });
    return shown == fields.end() ? nullptr : *shown;
}

void PromptPanelSurface::giveFieldTheKeyboard(const QKeyEvent *typed)
{
    if (!isVisible())
        return;
    platform::PanelWindowing::shared().activate(*m_panel);
    QQuickItem *field = shownField();
    // A field shut while a request runs takes nothing typed.
    if (field && typed && field->isEnabled()) {
        // What is typed goes after what the field holds.
        field->setProperty("cursorPosition", field->property("length"));
        QKeyEvent copy(QEvent::KeyPress, typed->key(), typed->modifiers(), typed->text(), typed->isAutoRepeat(),
                       ushort(typed->count()));
        QCoreApplication::sendEvent(field, &copy);
        m_typingOn = !m_panel->isActive();
    }
    // The field takes the keyboard with its caret after its text.
    Q_EMIT m_presenter->focusRequested();
    if (!field)
        return;
    disconnect(m_fieldWaits);
    if (field->isEnabled())
        return;
    QPointer<QQuickItem> waiting(field);
    m_fieldWaits = connect(field, &QQuickItem::enabledChanged, this, [this, waiting] {
        if (!waiting || !waiting->isEnabled())
            return;
        disconnect(m_fieldWaits);
        if (m_panel->isActive())
            Q_EMIT m_presenter->focusRequested();
    });
}

void PromptPanelSurface::escape()
{
    TarnboltModel &model = host().model();
    if (m_presenter->holdsVoiceDraft()) {
        model.setPrompt(QString());
        return;
    }
    if (RoutineEditorPresenter *editor = m_routines->editorPresenter()) {
        editor->cancel();
        return;
    }
    if (model.showRoutinesDrawer()) {
        m_routines->close();
        return;
    }
    if (model.showShortcutDrawer()) {
        model.setShowShortcutDrawer(false);
        return;
    }
    if (m_closeSideView && m_closeSideView())
        return;
    host().closeSurface(*this);
}

void PromptPanelSurface::repositionAfter(int ms)
{
    QPointer<PromptPanelSurface> weak(this);
    QTimer::singleShot(ms, this, [weak] {
        if (weak)
            weak->reposition(true);
    });
}

void PromptPanelSurface::scheduleResize()
{
    reposition(true);
    for (const int ms : {10, 120})
        repositionAfter(ms);
}

void PromptPanelSurface::reposition(bool animated)
{
    if (!m_panel || !m_panel->rootObject())
        return;
    const QRectF current = frameOf(*m_panel);
    const QRectF target = fitted(HubPlacement::keepTopRight(current, fittingSize(*m_panel)));
    if (!HubPlacement::differsNoticeably(target, current))
        return;
    if (!animated || !m_panel->isVisible()) {
        setFrame(*m_panel, target);
        return;
    }
    m_animation = std::make_unique<QVariantAnimation>();
    m_animation->setDuration(180);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_animation->setStartValue(current);
    m_animation->setEndValue(target);
    QPointer<KeyablePanel> panel(m_panel.get());
    connect(m_animation.get(), &QVariantAnimation::valueChanged, this, [panel](const QVariant &value) {
        if (panel)
            setFrame(*panel, value.toRectF());
    });
    m_animation->start();
}

void PromptPanelSurface::attachProfileDocument()
{
    host().model().attachProfileDocument();
}

} // namespace tarnbolt
