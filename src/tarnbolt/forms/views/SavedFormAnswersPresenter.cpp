/*
 * Turns the form memory's answers into values for the settings view and passes the store's change
 * signal on as changed. The answers are read from the store on each call; only their last known
 * number is kept here, to notice when the list grows or shrinks. Clearing takes two calls of
 * forgetAll, with m_confirmClear holding the state between them.
 */
#include "tarnbolt/forms/views/SavedFormAnswersPresenter.h"

#include "tarnbolt/forms/FormMemory.h"

#include <QVariantMap>

namespace tarnbolt {

SavedFormAnswersPresenter::SavedFormAnswersPresenter(FormMemory *memory, QObject *parent)
    : QObject(parent)
    , m_memory(memory ? *memory : FormMemory::shared())
    , m_count(m_memory.answers().size())
{
    connect(&m_memory, &FormMemory::answersChanged, this, [this] {
        // A change in the number of answers drops a pending "Forget all?".
        if (m_memory.answers().size() != m_count) {
            m_count = m_memory.answers().size();
            m_confirmClear = false;
        }
        Q_EMIT changed();
    });
}

QVariantList SavedFormAnswersPresenter::answers() const
{
    QVariantList list;
    for (const FormMemory::Answer &answer : m_memory.answers()) {
        list.append(QVariantMap{{QStringLiteral("key"), answer.key},
                                {QStringLiteral("question"), answer.question},
                                {QStringLiteral("value"), answer.value}});
    }
    return list;
}

int SavedFormAnswersPresenter::count() const { return int(m_memory.answers().size()); }

QString SavedFormAnswersPresenter::forgetAllLabel() const
{
    return m_confirmClear ? QStringLiteral("Forget all?") : QStringLiteral("Forget all");
}

void SavedFormAnswersPresenter::forgetAll()
{
    if (!m_confirmClear) {
        m_confirmClear = true;
        Q_EMIT changed();
        return;
    }
    m_memory.forgetAll();
    // Reset here as well: emptying a list that already held nothing leaves the number at 0, so the
    // handler in the constructor would not drop the question.
    m_confirmClear = false;
    Q_EMIT changed();
}

void SavedFormAnswersPresenter::forget(const QString &key)
{
    m_memory.forget(key);
}

} // namespace tarnbolt
