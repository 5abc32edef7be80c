/*
 * Keeps a panel of note tabs at the screen edge in step with the notes store. Store signals take
 * two routes: the presenter gathers them for kBatchMs and then announces tabs and card to QML,
 * while the controller folds them into one refresh that places, shows, keys or hides the panel.
 * The views call the presenter with note ids as text, and what that changes in the store comes
 * back as signals. Pointer movement and keyboard loss run from the panel through the controller
 * into the store. The presenter has to outlive the panel, whose views hold a plain pointer to it.
 */
#include "tarnbolt/notes/views/NotesEdgeController.h"

#include "tarnbolt/notes/NotesEdge.h"
#include "tarnbolt/notes/views/NoteCardPresenter.h"

#include "tarnbolt/designkit/DesignSystem.h"

#include "platform/display/FreeAreas.h"
#include "platform/panels/Compositing.h"
#include "platform/panels/PanelWindowing.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainterPath>
#include <QQmlEngine>
#include <QRegion>
#include <QScreen>
#include <QToolTip>

namespace tarnbolt {

namespace {

// QUuid::fromString() gives the null id for malformed text, so bad text and the null id both come
// back as nullopt, and the callers then do nothing.
std::optional<QUuid> idFrom(const QString &text)
{
    const QUuid id = QUuid::fromString(text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

// A rectangle with rounded corners as a window shape: the left corners only
// for a tab (its right side touches the screen edge), all four for the card.
QRegion roundedRegion(const QRectF &rect, qreal radius, bool leftOnly)
{
    QPainterPath path;
    const QRectF r = rect.toAlignedRect();
    if (leftOnly) {
        // The rectangle is drawn wider by the radius so that its right-hand curves fall outside
        // the clip. A tab 20 wide with radius 7 is drawn 27 wide; the curves begin at 20, exactly
        // where the clip cuts, which leaves a straight right side.
        path.addRoundedRect(QRectF(r.left(), r.top(), r.width() + radius, r.height()), radius, radius);
        path = path.intersected([&] {
            QPainterPath clip;
            clip.addRect(r);
            return clip;
        }());
    } else {
        path.addRoundedRect(r, radius, radius);
    }
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace

// ---------------------------------------------------------------------------
// Panel

NotesPanel::NotesPanel(QQmlEngine *engine)
    : QQuickView(engine, nullptr)
{
    // Starts without focus, matching m_takesFocus = false; the two must agree, because
    // setTakesFocus() compares against the member and not the window flag.
    setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    setResizeMode(QQuickView::SizeRootObjectToView);
    QSurfaceFormat surface = format();
    // The transparent clear colour below needs an alpha channel in the surface, and the format has
    // to be set before the native window is created.
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    setTitle(QStringLiteral("Tarnbolt Notes"));
}

void NotesPanel::setTakesFocus(bool takes)
{
    if (takes == m_takesFocus)
        return;
    m_takesFocus = takes;
    setFlag(Qt::WindowDoesNotAcceptFocus, !takes);
}

bool NotesPanel::event(QEvent *event)
{
    // Only listens: each event still goes on to QQuickView. Listening at window level means an
    // item that accepts the event cannot hide the movement from onMove.
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::Enter:
    case QEvent::Leave:
    case QEvent::HoverMove:
        if (onMove)
            onMove();
        break;
    default:
        break;
    }
    return QQuickView::event(event);
}

void NotesPanel::keyPressEvent(QKeyEvent *event)
{
    // Taken before QQuickView passes the key to the focused item, so a text field never sees a
    // plain Esc. Esc with a modifier goes through as usual.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (onCancel)
            onCancel();
        event->accept();
        return;
    }
    QQuickView::keyPressEvent(event);
}

// ---------------------------------------------------------------------------
// Strip

NotesStripPresenter::NotesStripPresenter(NotesStore &store, QObject *parent)
    : QObject(parent)
    , m_store(store)
{
    m_batch.setSingleShot(true);
    m_batch.setInterval(kBatchMs);
    connect(&m_batch, &QTimer::timeout, this, &NotesStripPresenter::flushChanges);
    connect(&store, &NotesStore::notesChanged, this, &NotesStripPresenter::storeChanged);
    connect(&store, &NotesStore::hoveredNoteIDChanged, this, &NotesStripPresenter::storeChanged);
    connect(&store, &NotesStore::openNoteIDChanged, this, &NotesStripPresenter::storeChanged);
    // Picks up a note that is already open in the store, since no signal will come for it.
    openChanged();
}

void NotesStripPresenter::storeChanged()
{
    // A running wait is not restarted, so the delay is bounded from the first change: changes at
    // 0, 5 and 12 ms give one update at about 16 ms. Restarting would hold the views back for as
    // long as changes kept coming.
    if (!m_batch.isActive())
        m_batch.start();
}

void NotesStripPresenter::flushChanges()
{
    // Needed when this is called directly: the waiting timer would otherwise announce the same
    // changes a second time.
    m_batch.stop();
    // The open note's card follows the open note (a note deleted while open
    // takes its card with it); the tabs follow in the same breath.
    openChanged();
}

// Defined here because destroying m_card needs the complete NoteCardPresenter, which the header
// only forward-declares.
NotesStripPresenter::~NotesStripPresenter() = default;

QVariantList NotesStripPresenter::tabs() const
{
    QVariantList list;
    for (const EdgeNote &note : m_store.notes()) {
        const NotePalette::Entry &entry = NotePalette::colors().at(NotePalette::wrapped(note.colorIndex));
        // The id goes out without braces; idFrom() reads that form back when a view passes it to
        // toggle(), moveUp() and the like.
        list.append(QVariantMap{
            {QStringLiteral("id"), note.id.toString(QUuid::WithoutBraces)},
            {QStringLiteral("title"), note.title()},
            {QStringLiteral("tabColor"), entry.tab},
            {QStringLiteral("cardColor"), entry.card},
            {QStringLiteral("isOpen"), m_store.openNoteID() == note.id},
            {QStringLiteral("isHovered"), m_store.hoveredNoteID() == note.id},
        });
    }
    return list;
}

bool NotesStripPresenter::compact() const
{
    return NotesLayout::compact(m_store.notes().size());
}

qreal NotesStripPresenter::stripWidth() const
{
    return NotesLayout::stripWidth(NotesLayout::stateOf(m_store));
}

bool NotesStripPresenter::noteOpen() const
{
    return m_store.openNoteID().has_value();
}

QObject *NotesStripPresenter::card() const
{
    return m_card.get();
}

void NotesStripPresenter::setAddTabHovered(bool hovered)
{
    // Setting the same value emits nothing, which keeps QML bindings from looping and spares the
    // controller a new window shape.
    if (hovered == m_addTabHovered)
        return;
    m_addTabHovered = hovered;
    emit addTabHoveredChanged();
}

void NotesStripPresenter::openChanged()
{
    const std::optional<EdgeNote> open = m_store.note(m_store.openNoteID());
    // Same note still open: the card object stays, so cardChanged is not emitted and the views
    // keep the editor they have. Only the tabs are announced.
    if (open && m_card && m_card->note().id == open->id) {
        emit tabsChanged();
        return;
    }
    // Another note (or none): a new card with a fresh copy. The old one goes
    // once the views have let go of it.
    std::unique_ptr<NoteCardPresenter> old = std::move(m_card);
    if (open)
        m_card = std::make_unique<NoteCardPresenter>(m_store, *open);
    // m_card already holds the new card or null here, so a view that reads card() in response gets
    // the new state, while the old object stays alive for bindings still letting go of it.
    emit tabsChanged();
    emit cardChanged();
    if (old)
        old.release()->deleteLater();
}

void NotesStripPresenter::toggle(const QString &id)
{
    if (const std::optional<QUuid> uuid = idFrom(id))
        m_store.toggle(*uuid);
}

void NotesStripPresenter::moveUp(const QString &id)
{
    if (const std::optional<QUuid> uuid = idFrom(id))
        m_store.move(*uuid, -1);
}

void NotesStripPresenter::moveDown(const QString &id)
{
    if (const std::optional<QUuid> uuid = idFrom(id))
        m_store.move(*uuid, 1);
}

void NotesStripPresenter::deleteNote(const QString &id)
{
    if (const std::optional<QUuid> uuid = idFrom(id))
        m_store.deleteNote(*uuid);
}

void NotesStripPresenter::addNote()
{
    NoteEditing::addFromTab(m_store);
}

void NotesStripPresenter::showTip(const QString &text)
{
    QToolTip::showText(QCursor::pos(), text);
}

void NotesStripPresenter::hideTip()
{
    QToolTip::hideText();
}

void NotesStripPresenter::showMenu(const QString &id)
{
    const std::optional<QUuid> uuid = idFrom(id);
    if (!uuid)
        return;
    // Has no parent and frees itself on closing. popup() returns at once, so the menu can outlive
    // this presenter; hence the guarded pointer and the id copied by value in the actions.
    auto *menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    DesignKit::styleMenu(*menu);
    const QUuid noteId = *uuid;
    QPointer<NotesStripPresenter> self(this);
    menu->addAction(QStringLiteral("Move Up"), menu, [self, noteId] {
        if (self)
            self->m_store.move(noteId, -1);
    });
    menu->addAction(QStringLiteral("Move Down"), menu, [self, noteId] {
        if (self)
            self->m_store.move(noteId, 1);
    });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Delete Note"), menu, [self, noteId] {
        if (self)
            self->m_store.deleteNote(noteId);
    });
    menu->popup(QCursor::pos());
}

// ---------------------------------------------------------------------------
// Controller

NotesEdgeController::NotesEdgeController(QWindow *anchor, QQmlEngine &engine, NotesStore &store,
                                         platform::Compositing *compositing, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_compositing(compositing ? *compositing : platform::Compositing::shared())
    , m_anchor(anchor)
    , m_strip(std::make_unique<NotesStripPresenter>(store))
    , m_panel(std::make_unique<NotesPanel>(&engine))
{
    m_panel->setGeometry(0, 0, 20, 60);
    // Must come before setSource(), which creates the root object and hands it these properties.
    m_panel->setInitialProperties({{QStringLiteral("strip"), QVariant::fromValue<QObject *>(m_strip.get())}});
    m_panel->setSource(QUrl(QStringLiteral("qrc:/tarnbolt/notes/views/NotesEdgeView.qml")));
    m_panel->onMove = [this] { updateHover(); };
    m_panel->onCancel = [this] { m_store.close(); };
    connect(m_panel.get(), &QWindow::activeChanged, this, &NotesEdgeController::activeChanged);

    m_shrink.setSingleShot(true);
    m_shrink.setInterval(kShrinkDelayMs);
    // The position is the one layout() stored when the wait began, but the size is read again now,
    // so the panel ends at what the strip needs at this moment.
    connect(&m_shrink, &QTimer::timeout, this, [this] {
        const QRectF frame =
            NotesLayout::panelFrame(m_shrinkVisible, m_shrinkTop, NotesLayout::size(m_store));
        m_panel->setGeometry(frame.toAlignedRect());
        applyShape();
    });
    m_hoverCheck.setInterval(kHoverPollMs);
    connect(&m_hoverCheck, &QTimer::timeout, this, &NotesEdgeController::updateHover);

    // Every change of the store refreshes the panel on the next turn of the loop.
    connect(&store, &NotesStore::notesChanged, this, &NotesEdgeController::scheduleRefresh);
    connect(&store, &NotesStore::isVisibleChanged, this, &NotesEdgeController::scheduleRefresh);
    connect(&store, &NotesStore::openNoteIDChanged, this, &NotesEdgeController::scheduleRefresh);
    connect(&store, &NotesStore::hoveredNoteIDChanged, this, &NotesEdgeController::scheduleRefresh);
    connect(&store, &NotesStore::focusNoteIDChanged, this, &NotesEdgeController::scheduleRefresh);
    // Hovering the plus tab changes what the strip draws, and so the window shape, without any
    // change in the store.
    connect(m_strip.get(), &NotesStripPresenter::addTabHoveredChanged, this, &NotesEdgeController::applyShape);
    connect(&m_compositing, &platform::Compositing::activeChanged, this, &NotesEdgeController::applyShape);

    // The bubble moved, or the screens changed: the panel follows at once.
    if (anchor) {
        connect(anchor, &QWindow::xChanged, this, [this] { layout(false); });
        connect(anchor, &QWindow::yChanged, this, [this] { layout(false); });
        connect(anchor, &QWindow::heightChanged, this, [this] { layout(false); });
    }
    if (qGuiApp) {
        // Used for the screens present now and for those added later; the slot below keeps its own
        // copy because it outlives this constructor.
        auto watchScreen = [this](QScreen *screen) {
            connect(screen, &QScreen::geometryChanged, this, [this] { layout(false); });
        };
        connect(&platform::FreeAreas::shared(), &platform::FreeAreas::changed, this, [this] { layout(false); });
        for (QScreen *screen : QGuiApplication::screens())
            watchScreen(screen);
        connect(qGuiApp, &QGuiApplication::screenAdded, this, [this, watchScreen](QScreen *screen) {
            watchScreen(screen);
            layout(false);
        });
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this] { layout(false); });
    }
}

NotesEdgeController::~NotesEdgeController()
{
    // The views refer to the strip: they go first.
    m_panel.reset();
}

void NotesEdgeController::scheduleRefresh()
{
    // Several signals in one turn of the loop lead to one refresh. The flag is cleared before
    // refresh() runs, so a store change made inside it can schedule the next one.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshPending = false;
        refresh();
    });
}

void NotesEdgeController::refresh()
{
    if (m_anchorVisible && m_store.isVisible()) {
        // Placed before it is shown, so that the panel first appears at its proper position and
        // size.
        layout(true);
        if (!m_panel->isVisible()) {
            platform::PanelWindowing::shared().prepareFloating(*m_panel);
            m_panel->show();
            platform::PanelWindowing::shared().requestFloating(*m_panel);
        }
        if (m_store.openNoteID()) {
            if (!m_panel->isActive()) {
                // The flag must be lifted before activation is asked for, as a window marked as
                // not accepting focus would not be given the keyboard.
                m_panel->setTakesFocus(true);
                platform::PanelWindowing::shared().activate(*m_panel);
            }
        } else if (!m_panel->isActive()) {
            // Reached only when the panel is inactive; a panel that still holds the keyboard keeps
            // the flag until a later refresh finds it without.
            m_panel->setTakesFocus(false);
        }
        return;
    }
    // Hidden with a note open: the note is closed but kept, even when empty.
    if (m_store.openNoteID())
        m_store.setOpenNoteID(std::nullopt);
    m_hoverCheck.stop();
    m_shrink.stop();
    m_panel->setTakesFocus(false);
    // The open note was cleared above, before this. Hiding takes the keyboard away, and
    // activeChanged() would otherwise find the note open and call close(), which drops an empty
    // note.
    m_panel->hide();
}

std::optional<QRectF> NotesEdgeController::visibleFrame() const
{
    if (!qGuiApp)
        return std::nullopt;
    // Needs a living anchor; layout() checks that before calling.
    const QRectF anchor = QRectF(m_anchor->geometry());
    platform::FreeAreas &free = platform::FreeAreas::shared();
    // The first screen in Qt's order that the anchor overlaps wins, however small the overlap, so
    // an anchor across two screens is not judged by its larger part.
    for (QScreen *screen : QGuiApplication::screens()) {
        if (QRectF(screen->geometry()).intersects(anchor))
            return QRectF(free.freeArea(*screen));
    }
    if (QScreen *main = QGuiApplication::primaryScreen())
        return QRectF(free.freeArea(*main));
    return std::nullopt;
}

void NotesEdgeController::layout(bool animated)
{
    const QSizeF size = NotesLayout::size(m_store);
    if (!m_anchor)
        return;
    const std::optional<QRectF> visible = visibleFrame();
    if (!visible)
        return;
    const qreal top = NotesLayout::panelTop(QRectF(m_anchor->geometry()), *visible, size.height());
    const QRectF frame = NotesLayout::panelFrame(*visible, top, size);
    // Any waiting shrink was worked out for an older position, so it is dropped; the code below
    // starts a new one if needed.
    m_shrink.stop();
    const QSize current = m_panel->size();
    // Being smaller in one direction is enough to wait. Going from 300 by 200 to 60 by 400 is
    // narrower but taller, and the whole change, growth included, comes after kShrinkDelayMs.
    // Unanimated calls resize at once.
    if (animated && (current.width() > size.width() || current.height() > size.height())) {
        // The strip's content collapses first; the panel follows.
        m_shrinkTop = top;
        m_shrinkVisible = *visible;
        m_shrink.start();
    } else {
        m_panel->setGeometry(frame.toAlignedRect());
    }
    // Also runs while a shrink waits, shaping the panel at its present size; the timer shapes it
    // again after resizing.
    applyShape();
}

void NotesEdgeController::updateHover()
{
    // Works from the pointer's global position and not from an event, so the timer can call it
    // too. A hidden panel counts as no hit, which clears the hovered note.
    std::optional<QUuid> hit;
    if (m_panel->isVisible()) {
        const std::optional<qsizetype> row =
            NotesLayout::hoveredRow(QPointF(QCursor::pos()), QRectF(m_panel->geometry()), m_store.notes().size(),
                                    NotesLayout::stateOf(m_store).hoveringOther);
        if (row)
            hit = m_store.notes().at(*row).id;
    }
    if (m_store.hoveredNoteID() != hit)
        m_store.setHoveredNoteID(hit);
    // Polls only while a tab is hovered. The hover therefore clears within about kHoverPollMs even
    // if no leave event arrives.
    if (hit) {
        if (!m_hoverCheck.isActive())
            m_hoverCheck.start();
    } else {
        m_hoverCheck.stop();
    }
}

void NotesEdgeController::activeChanged()
{
    // m_wasKey records that the panel has held the keyboard; without it, an inactive report before
    // the first activation would count as a loss.
    if (m_panel->isActive()) {
        m_wasKey = true;
        return;
    }
    if (!m_wasKey)
        return;
    // A tab's context menu takes the keyboard for a moment: the note stays open.
    if (QWindow *focus = QGuiApplication::focusWindow(); focus && focus->type() == Qt::Popup)
        return;
    // Qt also takes the keyboard for lost when the window manager's focus-out
    // and focus-in pair is read late (a busy main thread drawing the card in
    // software) while the X server never moved the keyboard: Qt is told
    // again, and the note stays open.
    if (platform::PanelWindowing::shared().retellKeyboard(*m_panel))
        return;
    // Cleared only once the loss is accepted. The early returns above leave it set, so the next
    // loss is still examined.
    m_wasKey = false;
    // Losing the keyboard closes the open note (an empty one goes with it).
    if (m_store.openNoteID())
        m_store.close();
}

void NotesEdgeController::applyShape()
{
    // With compositing the transparent pixels show the shape by themselves, so a mask left from
    // before is removed.
    if (m_compositing.isActive()) {
        if (!m_panel->mask().isEmpty())
            m_panel->setMask(QRegion());
        return;
    }
    // Uses the panel's actual size, which during a waiting shrink is still the larger one.
    const NotesLayout::Drawn drawn =
        NotesLayout::drawn(m_store, QSizeF(m_panel->size()), m_strip->addTabHovered());
    QRegion region;
    for (const QRectF &tab : drawn.tabs)
        region += roundedRegion(tab, 7, true);
    region += roundedRegion(drawn.addTab, 7, true);
    // The card's shape stays a pixel inside its drawn edge: the edge's
    // blended pixels would show black where nothing lies under the window.
    if (drawn.card)
        region += roundedRegion(drawn.card->adjusted(1, 1, -1, -1), 15, false);
    m_panel->setMask(region);
}

} // namespace tarnbolt
