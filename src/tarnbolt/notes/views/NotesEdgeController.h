#pragma once

#include "tarnbolt/notes/Notes.h"

#include <QObject>
#include <QPointer>
#include <QQuickView>
#include <QTimer>
#include <QVariantList>

#include <functional>
#include <memory>

class QQmlEngine;

namespace tarnbolt {

namespace platform {
class Compositing;
}

class NoteCardPresenter;

// The window of the notes strip: frameless, above other windows, on every
// workspace, out of the taskbar. It takes the keyboard only while a note is
// open (its controller says when); Esc runs its cancel action; pointer
// movement over it is reported, whatever the views under the pointer do.
class NotesPanel final : public QQuickView {
    Q_OBJECT
public:
    explicit NotesPanel(QQmlEngine *engine);

    std::function<void()> onCancel;
    std::function<void()> onMove;
    // Whether the window manager may give the panel the keyboard.
    void setTakesFocus(bool takes);
    bool takesFocus() const { return m_takesFocus; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_takesFocus = false;
};

// What the strip's views show and do: one tab per note, the plus tab and
// the open note's card. In QML: `strip`. The store's changes reach the views
// in batches: a change starts a short wait (kBatchMs), and the views hear
// once for every change made meanwhile, so a burst of notes added by a
// request lays the strip out once, not once per note.
class NotesStripPresenter final : public QObject {
    Q_OBJECT
    // One entry per note in strip order: {id, title, tabColor, cardColor,
    // isOpen, isHovered}.
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY tabsChanged)
    Q_PROPERTY(int tabCount READ tabCount NOTIFY tabsChanged)
    Q_PROPERTY(bool compact READ compact NOTIFY tabsChanged)
    Q_PROPERTY(qreal stripWidth READ stripWidth NOTIFY tabsChanged)
    Q_PROPERTY(bool noteOpen READ noteOpen NOTIFY tabsChanged)
    // The open note's card; null while none is open.
    Q_PROPERTY(QObject *card READ card NOTIFY cardChanged)
    Q_PROPERTY(bool addTabHovered READ addTabHovered WRITE setAddTabHovered NOTIFY addTabHoveredChanged)
public:
    static constexpr int kBatchMs = 16;

    explicit NotesStripPresenter(NotesStore &store, QObject *parent = nullptr);
    ~NotesStripPresenter() override;

    QVariantList tabs() const;
    int tabCount() const { return static_cast<int>(m_store.notes().size()); }
    bool compact() const;
    qreal stripWidth() const;
    bool noteOpen() const;
    QObject *card() const;
    NoteCardPresenter *cardPresenter() const { return m_card.get(); }
    bool addTabHovered() const { return m_addTabHovered; }
    void setAddTabHovered(bool hovered);

    Q_INVOKABLE void toggle(const QString &id);
    Q_INVOKABLE void moveUp(const QString &id);
    Q_INVOKABLE void moveDown(const QString &id);
    Q_INVOKABLE void deleteNote(const QString &id);
    Q_INVOKABLE void addNote();
    // The tab's context menu at the pointer: Move Up, Move Down, Delete Note.
    Q_INVOKABLE void showMenu(const QString &id);
    // A tooltip at the pointer, outside the narrow panel.
    Q_INVOKABLE void showTip(const QString &text);
    Q_INVOKABLE void hideTip();
    // Hands the changes waiting for the batch to the views now.
    void flushChanges();

signals:
    void tabsChanged();
    void cardChanged();
    void addTabHoveredChanged();

private:
    void openChanged();
    void storeChanged();

    NotesStore &m_store;
    std::unique_ptr<NoteCardPresenter> m_card;
    QTimer m_batch;
    bool m_addTabHovered = false;
};

// Puts the notes strip on the right edge of the screen the bubble stands on,
// its top just below the bubble. The panel is as large as what the strip
// shows (tabs, or tabs and the open note's card): it grows at once and
// shrinks 0.22 s later, once the strip's own animations are done. It shows
// once the bubble has been shown and while the notes are switched on; it
// takes the keyboard while a note is open and closes the note when it loses
// the keyboard or on Esc. Without a compositing manager the panel is shaped
// to what the strip draws.
class NotesEdgeController final : public QObject {
    Q_OBJECT
public:
    static constexpr int kShrinkDelayMs = 220;
    static constexpr int kHoverPollMs = 80;

    // Makes the panel and its views; shows nothing. `anchor` (the bubble's
    // window) is held weakly.
    NotesEdgeController(QWindow *anchor, QQmlEngine &engine, NotesStore &store = NotesStore::shared(),
                        platform::Compositing *compositing = nullptr, QObject *parent = nullptr);
    ~NotesEdgeController() override;

    // The bubble has been shown; nothing sets it back.
    bool anchorVisible() const { return m_anchorVisible; }
    void setAnchorVisible(bool visible) { m_anchorVisible = visible; }

    // Shows, places and keys the panel, or hides it.
    void refresh();
    void layout(bool animated);
    // Works out which tab the pointer is over.
    void updateHover();

    NotesPanel &panel() { return *m_panel; }
    NotesStripPresenter &strip() { return *m_strip; }
    bool shrinkPending() const { return m_shrink.isActive(); }

private:
    void scheduleRefresh();
    void activeChanged();
    void applyShape();
    // The visible frame of the screen the anchor is on (else the main
    // screen's); none without a screen.
    std::optional<QRectF> visibleFrame() const;

    NotesStore &m_store;
    platform::Compositing &m_compositing;
    QPointer<QWindow> m_anchor;
    std::unique_ptr<NotesStripPresenter> m_strip;
    std::unique_ptr<NotesPanel> m_panel;
    QTimer m_shrink;
    QTimer m_hoverCheck;
    bool m_anchorVisible = false;
    bool m_refreshPending = false;
    bool m_wasKey = false;
    // The top of the pending shrink's frame and its visible frame.
    qreal m_shrinkTop = 0;
    QRectF m_shrinkVisible;
};

} // namespace tarnbolt
