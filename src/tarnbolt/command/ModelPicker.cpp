/*
 * Turns the model's stored choice into the texts and entries a view binds to. Nothing is cached:
 * each getter reads the model again, and the model's change signal is relayed as the one
 * notification for all properties. Stored text passes through shown() first, so the getters agree
 * on the same fallback.
 */
#include "tarnbolt/command/ModelPicker.h"

#include "tarnbolt/backend/ModelChoice.h"
#include "tarnbolt/model/TarnboltModel.h"

namespace tarnbolt {

namespace {

ModelChoice shown(const QString &raw)
{
    return ModelChoices::fromRawValue(raw).value_or(ModelChoice::best);
}

} // namespace

ModelPicker::ModelPicker(TarnboltModel &model, QObject *parent)
    : QObject(parent)
    , m_model(&model)
{
    connect(&model, &TarnboltModel::modelChoiceChanged, this, &ModelPicker::changed);
}

QString ModelPicker::choice() const
{
    // The QPointer becomes null once the model is destroyed, so a picker that outlives it still
    // answers.
    return ModelChoices::rawValue(shown(m_model ? m_model->modelChoice() : QString()));
}

QString ModelPicker::label() const
{
    return ModelChoices::label(shown(choice()));
}

QString ModelPicker::symbol() const
{
    return ModelChoices::symbol(shown(choice()));
}

QString ModelPicker::tooltip() const
{
    return QStringLiteral("AI Mode: ") + label() + QStringLiteral(". ") + ModelChoices::description(shown(choice()))
        + u'.';
}

QString ModelPicker::accessibleName() const
{
    return QStringLiteral("AI Mode, ") + label();
}

QVariantList ModelPicker::items() const
{
    QVariantList list;
    // Compared after the fallback, so a stored value that names no choice marks the entry for best
    // as checked.
    const ModelChoice current = shown(choice());
    for (const ModelChoice c : ModelChoices::all) {
        list.append(QVariantMap{{QStringLiteral("raw"), ModelChoices::rawValue(c)},
                                {QStringLiteral("label"), ModelChoices::label(c)},
                                {QStringLiteral("description"), ModelChoices::description(c)},
                                {QStringLiteral("symbol"), ModelChoices::symbol(c)},
                                {QStringLiteral("checked"), c == current}});
    }
    return list;
}

void ModelPicker::choose(const QString &raw)
{
    // Passed on as given; text that names no choice is dealt with on reading, in shown().
    if (m_model)
        m_model->setModelChoice(raw);
}

} // namespace tarnbolt
