/*
 * Connects the Gestures page in QML to the controller and its store. The view names a gesture by
 * its id as text, which is parsed and looked up in the store on each call, so an id that no longer
 * matches is ignored. Store changes come back as `rowsChanged`, at which the view reads the rows
 * again. The page itself holds only passing state: the failure notices, the open editor and the
 * gesture awaiting deletion. `setShown` has to be called as the window comes and goes, since it
 * starts and stops the trust check.
 */
#include "tarnbolt/gestureswindow/GesturesPage.h"

#include "gesturekit/BuiltinLetters.h"
#include "tarnbolt/gestureswindow/GestureController.h"
#include "tarnbolt/gestureswindow/GestureEditor.h"
#include "tarnbolt/gestureswindow/GestureRows.h"
#include "tarnbolt/gestureswindow/GestureSuggestions.h"
#include "tarnbolt/gestureswindow/StrokeShape.h"

namespace tarnbolt {

using namespace gestures;

GesturesPage::GesturesPage(GestureController &controller, QObject *voice, QVariantList voiceKeys, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_voice(voice)
    , m_voiceKeys(std::move(voiceKeys))
{
    // `rowsChanged` also announces `suggestions`, so taking up or deleting a gesture refreshes
    // both lists.
    connect(&m_controller.store(), &GestureStore::gesturesChanged, this, &GesturesPage::rowsChanged);
    connect(&m_controller.store(), &GestureStore::samplesChanged, this, &GesturesPage::rowsChanged);
    // The three texts contain the name of the trigger key and have to be read again when it
    // changes.
    connect(&m_controller, &GestureController::triggerChanged, this, &GesturesPage::textsChanged);
    m_trustCheck.setInterval(trustCheckMs);
    // Only set up here; the timer runs from `setShown(true)` to `setShown(false)`.
    connect(&m_trustCheck, &QTimer::timeout, &m_controller, &GestureController::refreshTrust);
}

// Defined here because deleting `m_editor` needs the full `GestureEditor`, which the header only
// declares.
GesturesPage::~GesturesPage() = default;

QObject *GesturesPage::controllerObject() const
{
    return &m_controller;
}

QObject *GesturesPage::editorObject() const
{
    return m_editor.get();
}

QVariantList GesturesPage::triggerKeys()
{
    QVariantList keys;
    for (const GestureTriggerKey &key : GestureTriggerKey::choices())
        keys.append(QVariantMap{{QStringLiteral("id"), key.id()},
                                {QStringLiteral("label"), key.name()}});
    return keys;
}

QVariantList GesturesPage::rows() const
{
    QVariantList list;
    for (const LetterGesture &gesture : m_controller.store().gestures()) {
        QVariantMap row = GestureRows::row(gesture, m_controller.store());
        // Without a notice this is an empty string, so the key is present in every row.
        row.insert(QStringLiteral("notice"), m_notices.value(gesture.id));
        list.append(row);
    }
    return list;
}

QVariantList GesturesPage::suggestions() const
{
    return GestureSuggestions::tiles(m_controller.store(), shownSuggestions);
}

QString GesturesPage::headerHint() const
{
    const GestureTriggerKey key = m_controller.trigger();
    return QStringLiteral("Hold ") + key.name() + QStringLiteral(" and draw a letter anywhere.");
}

QString GesturesPage::introText() const
{
    const GestureTriggerKey key = m_controller.trigger();
    return QStringLiteral("Hold ") + key.name()
        + QStringLiteral(", trace a W with the mouse or touchpad, and let go. WhatsApp "
                         "opens. An S opens Slack.");
}

QString GesturesPage::permissionText() const
{
    const GestureTriggerKey key = m_controller.trigger();
    return QStringLiteral("To notice when you hold ") + key.name()
        + QStringLiteral(" and move the pointer, Tarnbolt watches the keyboard and the pointer through the X "
                         "display's input extension (XInput2). That needs no permission, but this display does not "
                         "offer it. It only reacts to the gesture key and pointer movement. It never records or "
                         "saves what you type.");
}

QVariantList GesturesPage::introPoints()
{
    return GestureRows::glyphPoints(QStringLiteral("W"));
}

QVariantMap GesturesPage::deleting() const
{
    if (!m_deleting)
        return {};
    // Built from the copy that `askDelete` took, so the question keeps its letter and action even
    // if the store changes while it is open.
    return {{QStringLiteral("id"), uuidText(m_deleting->id)},
            {QStringLiteral("title"), QStringLiteral("Delete the %1 gesture?").arg(m_deleting->letter)},
            {QStringLiteral("message"), deleteMessage(*m_deleting)}};
}

// The clause fits into the sentence as it is: "Drawing S will no longer open Slack."
QString GesturesPage::deleteMessage(const LetterGesture &gesture)
{
    return QStringLiteral("Drawing ") + gesture.letter + QStringLiteral(" will no longer ")
        + GestureRows::clause(gesture.action) + u'.';
}

// Answers with a copy, which stays valid for the caller when the store's list changes.
std::optional<LetterGesture> GesturesPage::find(const QString &id) const
{
    const std::optional<QUuid> uuid = uuidFromText(id);
    if (!uuid)
        return std::nullopt;
    for (const LetterGesture &gesture : m_controller.store().gestures()) {
        if (gesture.id == *uuid)
            return gesture;
    }
    return std::nullopt;
}

void GesturesPage::toggle(const QString &id, bool enabled)
{
    if (const std::optional<QUuid> uuid = uuidFromText(id))
        m_controller.store().setEnabled(enabled, *uuid);
}

void GesturesPage::test(const QString &id)
{
    const std::optional<LetterGesture> gesture = find(id);
    if (!gesture)
        return;
    const std::optional<QString> failure = m_controller.run(gesture->action);
    const QUuid uuid = gesture->id;
    // A success also clears the notice of an earlier failure, and signals only if there was one to
    // clear.
    if (!failure) {
        if (m_notices.remove(uuid) > 0)
            Q_EMIT rowsChanged();
        return;
    }
    m_notices.insert(uuid, *failure);
    // The notices are not part of the store, so none of its signals announces them.
    Q_EMIT rowsChanged();
    // Whatever the row shows 4 s after this test goes, also a newer failure's text.
    QTimer::singleShot(noticeMs, this, [this, uuid] {
        // A later success or an earlier timer may have removed the notice already; then nothing
        // changed and no signal is sent. With `this` as the timer's context, the call is dropped
        // if the page is destroyed first.
        if (m_notices.remove(uuid) > 0)
            Q_EMIT rowsChanged();
    });
}

void GesturesPage::openEditor(std::optional<LetterGesture> target)
{
    m_editor = std::make_unique<GestureEditor>(m_controller, std::move(target));
    // `onClose` is called from inside the editor's own methods. The zero timer puts the closing
    // off until the event loop runs again, so the editor isn't taken apart while one of them is
    // still running.
    m_editor->onClose = [this] { QTimer::singleShot(0, this, &GesturesPage::closeEditor); };
    // The signal makes QML read the `editor` property again; the callback below tells the window.
    Q_EMIT editorChanged();
    if (onEditorChanged)
        onEditorChanged();
}

void GesturesPage::edit(const QString &id)
{
    if (const std::optional<LetterGesture> gesture = find(id))
        openEditor(gesture);
}

void GesturesPage::addGesture()
{
    openEditor(std::nullopt);
}

void GesturesPage::closeEditor()
{
    // A close put off by `onClose` can arrive after the editor was closed another way; it then
    // does nothing.
    if (!m_editor)
        return;
    // The view lets go of the editor before it goes.
    std::unique_ptr<GestureEditor> closing = std::move(m_editor);
    // The pointer was moved out above, so whoever reacts to this signal already reads a null
    // editor.
    Q_EMIT editorChanged();
    if (onEditorChanged)
        onEditorChanged();
    // Recording goes through the controller, which outlives the editor, so it has to be stopped
    // here explicitly.
    closing->stopRecording();
    // Ownership passes to the event loop, which deletes the editor once the handlers now running
    // have returned.
    closing.release()->deleteLater();
}

void GesturesPage::askDelete(const QString &id)
{
    // An unknown id leaves this empty, and `deleting` then answers an empty map.
    m_deleting = find(id);
    Q_EMIT deletingChanged();
}

void GesturesPage::confirmDelete()
{
    // Only the id of the copy is used, so edits made to the gesture since the question was asked
    // don't matter.
    if (m_deleting)
        m_controller.store().remove(m_deleting->id);
    // Clears the pending gesture and signals, just as a refusal does.
    cancelDelete();
}

void GesturesPage::cancelDelete()
{
    m_deleting.reset();
    Q_EMIT deletingChanged();
}

void GesturesPage::addSuggestion(const QString &letter)
{
    GestureSuggestions::addLetter(m_controller.store(), letter);
}

void GesturesPage::setPracticing(bool practicing)
{
    m_controller.setPracticing(practicing);
}

void GesturesPage::turnOn()
{
    m_controller.setEnabled(true);
}

void GesturesPage::requestAccess()
{
    m_controller.requestAccess();
}

void GesturesPage::setShown(bool shown)
{
    if (shown) {
        // The timer first fires after a full interval, so the trust is checked once right away.
        m_controller.refreshTrust();
        m_trustCheck.start();
        Q_EMIT rowsChanged(); // applications may have come or gone meanwhile
        return;
    }
    m_trustCheck.stop();
    // Practice ends with the window, and the controller is called only if it was on.
    if (m_controller.isPracticing())
        m_controller.setPracticing(false);
}

} // namespace tarnbolt
