#include "tarnbolt/menubar/PopoverSections.h"

namespace tarnbolt {

PopoverSections &PopoverSections::shared()
{
    static PopoverSections sections;
    return sections;
}

void PopoverSections::provide(const QString &place, const QUrl &view, QObject *state)
{
    m_sections[place] = Section{view, state};
    emit sectionsChanged();
}

void PopoverSections::withdraw(const QString &place)
{
    if (m_sections.erase(place) > 0)
        emit sectionsChanged();
}

QVariantMap PopoverSections::sections() const
{
    QVariantMap map;
    for (const auto &[place, section] : m_sections) {
        map.insert(place, QVariantMap{{QStringLiteral("view"), section.view},
                                      {QStringLiteral("state"), QVariant::fromValue<QObject *>(section.state.data())}});
    }
    return map;
}

void PopoverSections::setRoutineCounter(std::function<int(bool enabledOnly)> count)
{
    m_count = std::move(count);
    emit routinesChanged();
}

} // namespace tarnbolt
