#include "tarnbolt/command/ResultsSideSurface.h"

#include "tarnbolt/command/HubPlacement.h"
#include "tarnbolt/command/KeyablePanel.h"
#include "tarnbolt/command/PromptPanelSurface.h"
#include "tarnbolt/command/PromptPresenter.h"
#include "tarnbolt/forms/views/FormFillPresenter.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/results/views/ResultRows.h"
#include "tarnbolt/results/views/ResultsPresenter.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

namespace tarnbolt {

using namespace SurfaceFrames;

ResultsSideSurface::ResultsSideSurface(SurfaceHost &host, PromptPanelSurface &prompt)
    : Surface(host)
    , m_prompt(prompt)
    , m_presenter(std::make_unique<ResultsPresenter>(host.model()))
    , m_formPresenter(std::make_unique<FormFillPresenter>(host.model()))
{
    TarnboltModel &model = host.model();
    // Queued: the prompt panel re-fits itself on the same changes first.
    connect(&model, &TarnboltModel::showResultsChanged, this, &ResultsSideSurface::sync, Qt::QueuedConnection);
    connect(&model, &TarnboltModel::isCleanupModeChanged, this, &ResultsSideSurface::sync, Qt::QueuedConnection);
    // The prompt panel is made at its first opening, which takes the keyboard.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &ResultsSideSurface::sync, Qt::QueuedConnection);
}

ResultsSideSurface::~ResultsSideSurface()
{
    dropPanel();
}

DismissalPolicy ResultsSideSurface::dismissalPolicy() const
{
    DismissalPolicy policy;
    policy.closesWithBubble = true;
    return policy;
}

void ResultsSideSurface::make()
{
    if (m_panel)
        return;
    FileActions::registerTypes(host().engine());
    PromptPresenter &prompt = m_prompt.presenter();
    m_panel = makePanel(QStringLiteral("qrc:/tarnbolt/results/ResultsSideView.qml"),
                        {
                            {QStringLiteral("presenter"), QVariant::fromValue<QObject *>(m_presenter.get())},
                            {QStringLiteral("dark"), prompt.darkScheme()},
                            {QStringLiteral("embedded"), false},
                            {QStringLiteral("formView"), QUrl(QStringLiteral("qrc:/tarnbolt/forms/views/FormFillResultView.qml"))},
                            {QStringLiteral("formPresenter"), QVariant::fromValue<QObject *>(m_formPresenter.get())},
                        });
    // Esc closes the results the way the close button does.
    m_panel->setOnCancel([this] { m_presenter->closeResults(); });
    connect(&prompt, &PromptPresenter::changed, this, [this] {
        if (m_panel && m_panel->rootObject())
            m_panel->rootObject()->setProperty("dark", m_prompt.presenter().darkScheme());
    });
    watchPromptPanel();
}

void ResultsSideSurface::watchPromptPanel()
{
    KeyablePanel *prompt = m_prompt.panel();
    if (m_watchingPrompt || !prompt)
        return;
    m_watchingPrompt = true;
    const auto follow = [this] {
        if (isVisible())
            place();
    };
    connect(prompt, &QWindow::xChanged, this, follow);
    connect(prompt, &QWindow::yChanged, this, follow);
    connect(prompt, &QWindow::heightChanged, this, follow);
    connect(prompt, &QWindow::visibleChanged, this, &ResultsSideSurface::sync, Qt::QueuedConnection);
}

bool ResultsSideSurface::wanted() const
{
    const TarnboltModel &model = host().model();
    return m_prompt.isVisible() && model.showResults() && !model.isCleanupMode();
}

void ResultsSideSurface::show()
{
    make();
    place();
    if (isVisible())
        return;
    m_presenter->resetViewState();
    m_panel->show();
    m_panel->raise();
    // The prompt's field keeps the keyboard.
    if (KeyablePanel *prompt = m_prompt.panel())
        prompt->requestActivate();
}

void ResultsSideSurface::sync()
{
    if (KeyablePanel *prompt = m_prompt.panel(); prompt && !m_watchingPrompt) {
        // The prompt panel was made after this surface: follow it from now on.
        make();
    }
    if (wanted())
        show();
    else if (isVisible())
        hide();
}

QRectF ResultsSideSurface::frameBeside(const QRectF &promptFrame)
{
    const double height = std::max(kMinimumHeight, promptFrame.height());
    return {promptFrame.left() - kWidth, promptFrame.top(), kWidth, height};
}

void ResultsSideSurface::place()
{
    KeyablePanel *prompt = m_prompt.panel();
    if (!prompt)
        return;
    QRectF promptFrame = frameOf(*prompt);
    // The glow layout draws its panel inside an 18 pt margin and keeps 12 pt
    // between its side panels and the main one.
    if (m_prompt.presenter().glowLayout())
        promptFrame = promptFrame.adjusted(18 - 12, 18, 0, -18);
    setFrame(*m_panel, frameBeside(promptFrame));
}

} // namespace tarnbolt
