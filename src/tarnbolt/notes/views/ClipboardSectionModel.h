#pragma once

#include "util/time/RelativeTimeRefresh.h"

#include <QObject>
#include <QTimer>
#include <QUuid>
#include <QVariantList>

#include <optional>

namespace tarnbolt {

class ClipboardHistory;

// What the clipboard section shows and does: the latest copies (three, or
// all when expanded), a click puts a copy back on the clipboard, each row
// can be removed, the whole history cleared. The section shows only while
// the history is on and holds something; whenever its height can change it
// asks the prompt panel to re-fit (at once and again 0.3 s later). In QML:
// the `section` of ClipboardSection.qml.
class ClipboardSectionModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(int clipCount READ clipCount NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(bool showsExpand READ showsExpand NOTIFY changed)
    Q_PROPERTY(QString expandLabel READ expandLabel NOTIFY changed)
    Q_PROPERTY(QString expandHelp READ expandHelp NOTIFY changed)
    // One entry per shown clip: {id, preview, age, isLink, copied, tooltip,
    // words (what a screen reader calls it: its first words)}.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
public:
    static constexpr int kCollapsedRows = 3;
    static constexpr int kCopiedFeedbackMs = 1200;
    static constexpr int kLayoutRepeatMs = 300;
    static constexpr int kTooltipLength = 400;

    explicit ClipboardSectionModel(ClipboardHistory &history, QObject *parent = nullptr);

    bool shown() const;
    int clipCount() const;
    bool expanded() const { return m_expanded; }
    bool showsExpand() const { return clipCount() > kCollapsedRows; }
    QString expandLabel() const;
    QString expandHelp() const;
    QVariantList rows() const;
    std::optional<QUuid> copiedID() const { return m_copiedID; }

    Q_INVOKABLE void toggleExpanded();
    Q_INVOKABLE void clear();
    // Puts the clip's text back on the clipboard as an ordinary copy and
    // makes it the newest clip.
    Q_INVOKABLE void copy(const QString &id);
    Q_INVOKABLE void remove(const QString &id);
    // The section came into view.
    Q_INVOKABLE void appeared();
    // The view `view` shows the rows' ages on screen, or no longer does:
    // they are reckoned afresh when they come on screen (a view kept while
    // hidden still holds the ages it had then) and every few seconds while
    // one shows them.
    Q_INVOKABLE void setAgesShownIn(QObject *view, bool shown);
    bool refreshesAges() const { return m_ages.isShown(); }

signals:
    void changed();

private:
    void historyChanged();
    void requestLayoutUpdate();

    ClipboardHistory &m_history;
    bool m_expanded = false;
    std::optional<QUuid> m_copiedID;
    quint64 m_copyGeneration = 0;
    qsizetype m_lastCount = 0;
    RelativeTimeRefresh m_ages{[this] { emit changed(); }};
};

} // namespace tarnbolt
