/*
 * Presents the clipboard history as rows for a view and turns the view's clicks into calls on the
 * history. The clips themselves stay in the history: the properties are computed from it when
 * read, and the one signal `changed` tells the view to read them again. Steps that alter the
 * section's height also go through requestLayoutUpdate, after `changed`, so that the panel is
 * measured with the new rows.
 */
#include "tarnbolt/notes/views/ClipboardSectionModel.h"

#include "tarnbolt/notes/ClipboardHistory.h"

#include "platform/broadcasts/Broadcasts.h"
#include "platform/clipboard/Clipboard.h"
#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"

#include <QPointer>

namespace tarnbolt {

ClipboardSectionModel::ClipboardSectionModel(ClipboardHistory &history, QObject *parent)
    : QObject(parent)
    , m_history(history)
    , m_lastCount(history.clips().size())
{
    connect(&history, &ClipboardHistory::clipsChanged, this, &ClipboardSectionModel::historyChanged);
    // The setting takes part in shown(), so switching it has to refresh the view even when no clip
    // changes.
    connect(&platform::SettingsStore::shared(), &platform::SettingsStore::changed, this, [this](const QString &key) {
        if (key == ClipboardHistory::settingKey)
            emit changed();
    });
}

bool ClipboardSectionModel::shown() const
{
    return ClipboardHistory::isEnabled() && !m_history.clips().isEmpty();
}

int ClipboardSectionModel::clipCount() const
{
    return static_cast<int>(m_history.clips().size());
}

QString ClipboardSectionModel::expandLabel() const
{
    return m_expanded ? QStringLiteral("Show less") : QStringLiteral("Show all ") + QString::number(clipCount());
}

QString ClipboardSectionModel::expandHelp() const
{
    return m_expanded ? QStringLiteral("Show only the latest copies")
                      : QStringLiteral("Show everything you copied recently");
}

QVariantList ClipboardSectionModel::rows() const
{
    const QList<ClipboardHistory::Clip> &clips = m_history.clips();
    // Collapsed, five clips give three rows and two clips give both.
    const qsizetype count = m_expanded || clips.size() <= kCollapsedRows ? clips.size() : kCollapsedRows;
    const QDateTime now = platform::Clock::shared().now();
    QVariantList list;
    for (qsizetype i = 0; i < count; ++i) {
        const ClipboardHistory::Clip &clip = clips.at(i);
        list.append(QVariantMap{
            {QStringLiteral("id"), clip.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("preview"), ClipText::preview(clip.text)},
            {QStringLiteral("age"), ClipText::age(clip.copied, now)},
            {QStringLiteral("isLink"), clip.isLink()},
            {QStringLiteral("copied"), m_copiedID == clip.id},
            {QStringLiteral("tooltip"), clip.text.left(kTooltipLength)},
            {QStringLiteral("words"), ClipText::firstWords(clip.text)},
        });
    }
    return list;
}

void ClipboardSectionModel::historyChanged()
{
    const qsizetype count = m_history.clips().size();
    emit changed();
    // A change that keeps the number of clips, such as a new order, refreshes the rows without
    // asking the panel to re-fit.
    if (count != m_lastCount) {
        m_lastCount = count;
        requestLayoutUpdate();
    }
}

void ClipboardSectionModel::toggleExpanded()
{
    m_expanded = !m_expanded;
    emit changed();
    requestLayoutUpdate();
}

void ClipboardSectionModel::clear()
{
    m_history.clear();
    // Collapses too, so that a history that fills up again starts with the short list. The change
    // in the number of clips is left to historyChanged.
    if (m_expanded) {
        m_expanded = false;
        emit changed();
        requestLayoutUpdate();
    }
}

void ClipboardSectionModel::copy(const QString &id)
{
    const QUuid uuid = QUuid::fromString(id);
    const QList<ClipboardHistory::Clip> &clips = m_history.clips();
    const auto found =
        std::find_if(clips.begin(), clips.end(), [&](const ClipboardHistory::Clip &clip) { return clip.id == uuid; });
    if (found == clips.end())
        return;
    // Taken as a value of its own, because `found` points into the history's list, which add()
    // below may change.
    const QString text = found->text;
    platform::Clipboard &clipboard = m_history.clipboard();
    clipboard.writeString(text);
    // The history's next look at the clipboard does not take this write for a copy.
    m_history.setLastChangeCount(clipboard.changeCount());
    m_history.add(text);
    // The mark goes to the clip now at the front, whatever id it has, and not to the id that was
    // clicked.
    m_copiedID = m_history.clips().first().id;
    // Each copy takes a new number, and a timer clears the mark only while its number is the
    // latest. With copies at 0 and 800 ms, the first timer fires at 1200, finds 2 instead of 1 and
    // leaves the second mark to last until 2000.
    const quint64 generation = ++m_copyGeneration;
    emit changed();
    QPointer<ClipboardSectionModel> self(this);
    QTimer::singleShot(kCopiedFeedbackMs, this, [self, generation] {
        if (!self || self->m_copyGeneration != generation)
            return;
        self->m_copiedID.reset();
        emit self->changed();
    });
}

void ClipboardSectionModel::remove(const QString &id)
{
    m_history.remove(QUuid::fromString(id));
}

void ClipboardSectionModel::appeared()
{
    requestLayoutUpdate();
}

void ClipboardSectionModel::setAgesShownIn(QObject *view, bool shown)
{
    const bool wasShown = m_ages.isShown();
    m_ages.setShownIn(view, shown);
    // Only the step from no view to a first one emits here, bringing ages reckoned while hidden up
    // to date at once; a second view joining does not.
    if (!wasShown && m_ages.isShown())
        emit changed();
}

void ClipboardSectionModel::requestLayoutUpdate()
{
    platform::Broadcasts &broadcasts = platform::Broadcasts::shared();
    broadcasts.post(platform::Broadcasts::PromptLayoutChanged);
    // The broadcaster is the timer's context, not this model, so the second post still goes out
    // when the model is destroyed within the 300 ms.
    QTimer::singleShot(kLayoutRepeatMs, &broadcasts,
                       [] { platform::Broadcasts::shared().post(platform::Broadcasts::PromptLayoutChanged); });
}

} // namespace tarnbolt
