/*
 * Keeps one view and state object per named place for the popover to show, plus the function that
 * counts routines. `provide` and `withdraw` change the map and signal it; `sections` then builds a
 * fresh copy for the view.
 */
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
    // A provider that goes takes its section with it: a view is never made
    // with a state that no longer exists.
    if (state) {
        connect(state, &QObject::destroyed, this, [this, place, state] {
            // The place may hold a newer provider's section by now, and one with another live
            // state stays. The guarded pointer may already read null here, which counts as gone.
            const auto found = m_sections.find(place);
            if (found != m_sections.end() && (!found->second.state || found->second.state == state))
                withdraw(place);
        });
    }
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
