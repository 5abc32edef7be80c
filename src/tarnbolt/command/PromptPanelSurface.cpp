#include "tarnbolt/command/PromptPanelSurface.h"

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/command/HubPlacement.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/PromptPresenter.h"
#include "tarnbolt/command/QuickActionsPresenters.h"
#include "tarnbolt/voice/Voice.h"
#include "tarnbolt/notes/Notes.h"
#include "tarnbolt/routines/views/RoutineViews.h"

#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QVariantAnimation>

namespace tarnbolt {

using namespace SurfaceFrames;

PromptPanelSurface::PromptPanelSurface(SurfaceHost &host)
    : Surface(host)
    , m_presenter(std::make_unique<PromptPresenter>(host.model()))
    , m_classicSection(std::make_unique<QuickActionsSectionPresenter>(host.model(), false))
    , m_glowSection(std::make_unique<QuickActionsSectionPresenter>(host.model(), true))
    , m_drawer(std::make_unique<ShortcutDrawerPresenter>(host.model()))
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
                            {QStringLiteral("routines"), QVariant::fromValue<QObject *>(m_routines.get())},
                        });
    if (QQuickItem *view = m_panel->rootObject()) {
        connect(view, SIGNAL(voiceCancelRequested()), &VoiceInput::shared(), SLOT(cancel()));
        // The paperclip chooses the profile document of form fills.
        connect(view, SIGNAL(attachRequested()), this, SLOT(attachProfileDocument()));
    }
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
    setFrame(*m_panel, HubPlacement::fitOnScreen(statusAnchoredFrame(size).value_or(rest)));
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
        m_panel->setPosition(m_panel->position() + offset);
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
    const QRectF target = HubPlacement::fitOnScreen(HubPlacement::keepTopRight(current, fittingSize(*m_panel)));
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
