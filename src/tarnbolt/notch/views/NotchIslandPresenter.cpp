/*
 * Turns the model's current request into values the island's QML can bind to, and passes the
 * user's answers and undo back to the model. Nothing is cached: each getter computes from the
 * model when read, so a binding is only as fresh as the last changed() signal. The constructor
 * wires the model's change signals to that one signal, which makes QML read the properties again.
 * Failure takes precedence over the stopped and cancelled states, and a card over found files.
 */
#include "tarnbolt/notch/views/NotchIslandPresenter.h"

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/notch/NotchIsland.h"
#include "tarnbolt/notch/views/CountUpCounter.h"
#include "tarnbolt/notch/views/NotchShapeItem.h"
#include "tarnbolt/notch/views/RingArcItem.h"
#include "tarnbolt/results/RequestOutcome.h"
#include "tarnbolt/results/views/ResultRows.h"

#include "util/format/Characters.h"

#include <QMetaMethod>
#include <QQmlEngine>

namespace tarnbolt {

NotchIslandPresenter::NotchIslandPresenter(TarnboltModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_fileActions(new FileActions(this))
{
    // Every change the model announces redraws what the island reads.
    const QMetaMethod relay = metaObject()->method(metaObject()->indexOfSignal("changed()"));
    // Starting at methodOffset() leaves out signals inherited from the model's base classes. Only
    // signals without parameters whose name ends in "Changed" are relayed, so a model signal of
    // another form would leave the island showing old values.
    const QMetaObject *meta = m_model.metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.parameterCount() == 0
            && method.name().endsWith("Changed"))
            connect(&m_model, method, this, relay);
    }
}

bool NotchIslandPresenter::canSend() const
{
    return NotchIsland::canSend(m_model.prompt());
}

QString NotchIslandPresenter::confirmationDescription() const
{
    return m_model.pendingConfirmation() ? m_model.pendingConfirmation()->description() : QString();
}

QString NotchIslandPresenter::confirmationCommand() const
{
    // Trimming makes a command of nothing but whitespace read as empty, the same as no command.
    return m_model.pendingConfirmation() ? m_model.pendingConfirmation()->command().trimmed() : QString();
}

QStringList NotchIslandPresenter::confirmationEffects() const
{
    if (!m_model.pendingConfirmation())
        return {};
    return m_model.pendingConfirmation()->effects.mid(0, NotchIsland::kConfirmEffectLines);
}

bool NotchIslandPresenter::confirmationIsQuestion() const
{
    return m_model.pendingConfirmation() && m_model.pendingConfirmation()->isQuestion;
}

QString NotchIslandPresenter::questionText() const
{
    // The fallback stands in only for an absent summary; one that is present but empty does not
    // trigger it.
    return m_model.resultSummary() ? platform::shownHead(*m_model.resultSummary(), platform::kAnswerBlock)
                                   : kQuestionFallback;
}

bool NotchIslandPresenter::resultFailed() const
{
    return NotchResult::failed(m_model.status(), m_model.undoStatus());
}

bool NotchIslandPresenter::resultStopped() const
{
    // Testing failure first keeps the flags exclusive: a stopped request whose undo failed counts
    // as failed, not stopped.
    return !resultFailed() && requestOutcome(m_model.status(), m_model.isWorking()) == RequestOutcome::stopped;
}

bool NotchIslandPresenter::resultCancelled() const
{
    return !resultFailed() && requestOutcome(m_model.status(), m_model.isWorking()) == RequestOutcome::cancelled;
}

QString NotchIslandPresenter::resultSymbol() const
{
    if (resultFailed())
        return QStringLiteral("xmark");
    if (resultCancelled())
        return QStringLiteral("minus");
    // The checkmark is also what remains when no outcome matches, for instance while the request
    // is still running.
    return resultStopped() ? QStringLiteral("stop.fill") : QStringLiteral("checkmark");
}

QString NotchIslandPresenter::summary() const
{
    return NotchResult::summary(m_model.resultSummary(), m_model.status(), m_model.undoStatus());
}

QString NotchIslandPresenter::cardTitle() const
{
    return m_model.resultCard() ? m_model.resultCard()->title : QString();
}

bool NotchIslandPresenter::hasCard() const
{
    return m_model.resultCard().has_value();
}

QVariantMap NotchIslandPresenter::card() const
{
    return m_model.resultCard() ? ResultRows::card(*m_model.resultCard(), kCardRows) : QVariantMap();
}

QVariantList NotchIslandPresenter::foundFiles() const
{
    if (hasCard())
        return {};
    return ResultRows::foundFiles(FoundFile::all(m_model.commandOutput()), kFileRows);
}

int NotchIslandPresenter::foundFileCount() const
{
    // Counts every file, not just the rows shown: with five files in the output, foundFiles()
    // gives three rows and this gives 5.
    return hasCard() ? 0 : int(FoundFile::all(m_model.commandOutput()).size());
}

bool NotchIslandPresenter::showsUndo() const
{
    return m_model.isUndoAvailable();
}

bool NotchIslandPresenter::showsUndone() const
{
    return !m_model.isUndoAvailable() && m_model.undoStatus() == NotchResult::kUndoSucceeded;
}

void NotchIslandPresenter::resolveConfirmation(bool allow)
{
    m_model.resolveConfirmation(allow);
}

void NotchIslandPresenter::undo()
{
    m_model.undo();
}

void NotchIslandPresenter::registerTypes()
{
    // The static's initialiser runs once however often this is called. It must run before QML that
    // imports Tarnbolt.Notch is loaded, or the import fails.
    static const bool registered = [] {
        qmlRegisterType<NotchShapeItem>("Tarnbolt.Notch", 1, 0, "NotchShapeItem");
        qmlRegisterType<NotchShadowItem>("Tarnbolt.Notch", 1, 0, "NotchShadowItem");
        qmlRegisterType<CountUpCounter>("Tarnbolt.Notch", 1, 0, "CountUpCounter");
        qmlRegisterType<RingArcItem>("Tarnbolt.Notch", 1, 0, "RingArcItem");
        return true;
    }();
    Q_UNUSED(registered);
}

} // namespace tarnbolt
