/*
 * Holds the draft of one gesture, new or existing, until save hands it to the store. The draft is
 * a letter, an action (applications or a command) and the drawings of the letter. While recording,
 * strokes come from the engine through the controller's recorder into receiveStroke, which checks
 * them against the other letters before keeping them. The controller and the store are shared with
 * the rest of the program, so their signals are passed on as changed, and recording must be
 * stopped whenever the editor is left.
 */
#include "tarnbolt/gestureswindow/GestureEditor.h"

#include "gesturekit/BuiltinLetters.h"
#include "gesturekit/Recognizer.h"
#include "tarnbolt/gestureswindow/GestureController.h"
#include "tarnbolt/gestureswindow/GestureRows.h"
#include "tarnbolt/gestureswindow/StrokeShape.h"

#include "platform/applications/ApplicationCatalogue.h"
#include "platform/system/RunningApplications.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace tarnbolt {

using namespace gestures;

namespace {

QString trimmed(const QString &text)
{
    return text.trimmed();
}

std::optional<QUuid> idOf(const std::optional<LetterGesture> &target)
{
    return target ? std::optional<QUuid>(target->id) : std::nullopt;
}

} // namespace

// Without a target the draft stays empty. With one, the letter, action and drawings are copied, so
// edits do not reach the store before save; m_target keeps the gesture as it was opened, for its
// id, its enabled state and its former letter. The controller is held by reference and must
// outlive the editor.
GestureEditor::GestureEditor(GestureController &controller, std::optional<LetterGesture> target, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_target(std::move(target))
{
    connect(&m_controller, &GestureController::recordingChanged, this, &GestureEditor::changed);
    connect(&m_controller, &GestureController::trustedChanged, this, &GestureEditor::changed);
    connect(&m_controller, &GestureController::triggerChanged, this, &GestureEditor::changed);
    connect(&store(), &GestureStore::gesturesChanged, this, &GestureEditor::changed);
    if (!m_target)
        return;
    const LetterGesture &gesture = *m_target;
    m_letter = gesture.letter;
    if (const auto *app = std::get_if<OpenApp>(&gesture.action)) {
        m_apps = {{app->bundleID, app->name}};
    } else if (const auto *request = std::get_if<RunCommand>(&gesture.action)) {
        m_kind = Kind::command;
        m_command = request->text;
    } else {
        const auto &apps = std::get<OpenApps>(gesture.action);
        // Groups store identifiers without names, so the names are looked up again. An application
        // that is no longer installed shows its identifier instead.
        for (const QString &id : apps.bundleIDs)
            m_apps.append({id, GestureRows::installedName(id).value_or(id)});
        m_groupName = apps.name;
    }
    for (const GestureTemplate &drawing : store().samples(gesture.letter))
        m_drawings.append(drawing.points);
}

GestureEditor::~GestureEditor()
{
    // Clears the recorder and lets apply choose the mode again; otherwise the controller would
    // stay in record mode with no editor to take the strokes.
    stopRecording();
}

GestureStore &GestureEditor::store() const
{
    return m_controller.store();
}

// Any text but "command" selects applications. The other kind's input is kept, so switching back
// and forth loses nothing; action reads only the chosen kind.
void GestureEditor::setKind(const QString &kind)
{
    const Kind chosen = kind == QStringLiteral("command") ? Kind::command : Kind::app;
    if (chosen == m_kind)
        return;
    m_kind = chosen;
    Q_EMIT changed();
}

QVariantList GestureEditor::appList() const
{
    QVariantList list;
    for (const ChosenApp &app : m_apps) {
        const bool installed = GestureRows::installedName(app.bundleID).has_value();
        list.append(QVariantMap{{QStringLiteral("bundleID"), app.bundleID},
                                {QStringLiteral("name"), app.name},
                                {QStringLiteral("installed"), installed}});
    }
    return list;
}

void GestureEditor::setGroupName(const QString &name)
{
    if (name == m_groupName)
        return;
    m_groupName = name;
    Q_EMIT changed();
}

void GestureEditor::setCommand(const QString &command)
{
    if (command == m_command)
        return;
    m_command = command;
    Q_EMIT changed();
}

QVariantList GestureEditor::drawingList() const
{
    QVariantList list;
    for (const Stroke &drawing : m_drawings)
        list.append(QVariant(StrokeShape::pointsOf(drawing)));
    return list;
}

// The target's id goes along so that a gesture being edited does not conflict with its own letter.
std::optional<LetterGesture> GestureEditor::conflict() const
{
    if (m_letter.isEmpty())
        return std::nullopt;
    return store().conflict(m_letter, idOf(m_target));
}

QString GestureEditor::conflictText() const
{
    const std::optional<LetterGesture> other = conflict();
    if (!other)
        return {};
    return QStringLiteral("%1 is already used for “%2”. Pick another letter, or edit that gesture.")
        .arg(m_letter, title(other->action));
}

// Builds the action from the draft, or gives nothing while the draft is incomplete; canSave and
// save both rely on that. A command of spaces alone counts as empty.
std::optional<GestureAction> GestureEditor::action() const
{
    if (m_kind == Kind::command) {
        const QString text = trimmed(m_command);
        if (text.isEmpty())
            return std::nullopt;
        return RunCommand{text};
    }
    if (m_apps.isEmpty())
        return std::nullopt;
    // One application becomes an OpenApp and the group name is ignored. From two on it is an
    // OpenApps, named after the group or, when that is blank, after the joined application names.
    if (m_apps.size() == 1)
        return OpenApp{m_apps.first().bundleID, m_apps.first().name};
    QStringList ids, names;
    for (const ChosenApp &app : m_apps) {
        ids.append(app.bundleID);
        names.append(app.name);
    }
    const QString group = trimmed(m_groupName);
    return OpenApps{ids, group.isEmpty() ? GestureRows::joinNames(names) : group};
}

bool GestureEditor::canSave() const
{
    return !m_letter.isEmpty() && !conflict() && action().has_value();
}

QVariantList GestureEditor::letterKeys() const
{
    QVariantList keys;
    for (const QString &letter : BuiltinLetters::alphabet()) {
        // Asked with the target's id, so the letter of the gesture being edited is still offered
        // as free.
        const std::optional<LetterGesture> taken = store().conflict(letter, idOf(m_target));
        keys.append(QVariantMap{
            {QStringLiteral("letter"), letter},
            {QStringLiteral("taken"), taken.has_value()},
            {QStringLiteral("tooltip"), taken ? QStringLiteral("Used for “%1”").arg(title(taken->action))
                                              : QStringLiteral("Draw %1").arg(letter)}});
    }
    return keys;
}

// Collects the applications that are running now, without this program itself and without those
// that the catalogue cannot match or has no name for.
QList<GestureEditor::ChosenApp> GestureEditor::runningApps()
{
    platform::ApplicationCatalogue &catalogue = platform::ApplicationCatalogue::shared();
    const qint64 own = QCoreApplication::applicationPid();
    QList<ChosenApp> found;
    QSet<QString> seen;
    for (const platform::DesktopApplication &running : platform::RunningApplications::shared().list()) {
        if (running.pid == own)
            continue;
        const std::optional<platform::Application> entry = catalogue.applicationForWindow(running.instance, running.name);
        if (!entry || entry->name.isEmpty())
            continue;
        // Converted to the identifier that gestures store, so the result can be compared with the
        // chosen applications. Several processes of one application share it and give a single
        // entry.
        const QString id = platform::identifierForDesktopId(entry->id);
        if (seen.contains(id))
            continue;
        seen.insert(id);
        found.append({id, GestureController::friendlyName(entry->name)});
    }
    // Sorted by name without regard to case; the stable sort leaves equal names in the order they
    // were found.
    std::stable_sort(found.begin(), found.end(), [](const ChosenApp &a, const ChosenApp &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return found;
}

QVariantList GestureEditor::offeredApps() const
{
    QVariantList list;
    for (const ChosenApp &app : runningApps()) {
        const bool chosen = std::any_of(m_apps.begin(), m_apps.end(),
                                        [&](const ChosenApp &one) { return one.bundleID == app.bundleID; });
        if (!chosen)
            list.append(QVariantMap{{QStringLiteral("bundleID"), app.bundleID}, {QStringLiteral("name"), app.name}});
    }
    return list;
}

// Lists the whole catalogue, including applications already chosen; picking one of those again has
// no effect in chooseApp.
QVariantList GestureEditor::otherApps() const
{
    QVariantList list;
    for (const platform::Application &app : platform::ApplicationCatalogue::shared().installedApplications()) {
        if (app.name.isEmpty())
            continue;
        list.append(QVariantMap{{QStringLiteral("bundleID"), platform::identifierForDesktopId(app.id)},
                                {QStringLiteral("name"), GestureController::friendlyName(app.name)}});
    }
    return list;
}

QVariantList GestureEditor::builtinPoints() const
{
    if (m_letter.isEmpty() || BuiltinLetters::shapes(m_letter).isEmpty())
        return {};
    return GestureRows::glyphPoints(m_letter);
}

bool GestureEditor::isRecording() const
{
    return m_controller.isRecording();
}

bool GestureEditor::isTrusted() const
{
    return m_controller.isTrusted();
}

QString GestureEditor::recordingLine() const
{
    const GestureTriggerKey key = m_controller.trigger();
    // The number of the next drawing, held at 3 at most: with 0, 1 or 2 drawings it is 1, 2 or 3,
    // and with 3 it stays 3.
    const int number = int(std::min<qsizetype>(m_drawings.size(), 2)) + 1;
    return QStringLiteral("Hold %1 and draw %2 anywhere — %3 of %4")
        .arg(key.name(), m_letter)
        .arg(number)
        .arg(GestureStore::maxSamplesPerLetter);
}

bool GestureEditor::canRecord() const
{
    return !m_letter.isEmpty() && m_controller.isTrusted() && m_drawings.size() < GestureStore::maxSamplesPerLetter;
}

void GestureEditor::chooseLetter(const QString &letter)
{
    if (letter == m_letter)
        return;
    m_letter = letter;
    // The drawings belong to the former letter, so they go with it. Only the draft is emptied; the
    // store's samples stay until save. Choosing the current letter again returns above and keeps
    // them.
    m_drawings.clear();
    stopRecording();
    Q_EMIT changed();
}

void GestureEditor::chooseApp(const QString &bundleID, const QString &name)
{
    if (bundleID.isEmpty())
        return;
    if (std::any_of(m_apps.begin(), m_apps.end(), [&](const ChosenApp &app) { return app.bundleID == bundleID; }))
        return;
    m_apps.append({bundleID, name});
    // Suggests a letter only for the first application and only while none is chosen: "Firefox"
    // gives F if the alphabet has it and no other gesture uses it. A letter the user picked is
    // never replaced here.
    if (m_letter.isEmpty() && m_apps.size() == 1 && !name.isEmpty()) {
        const QString initial = name.left(1).toUpper();
        if (BuiltinLetters::alphabet().contains(initial) && !store().conflict(initial, idOf(m_target)))
            m_letter = initial;
    }
    Q_EMIT changed();
    Q_EMIT appsChanged();
}

void GestureEditor::removeApp(const QString &bundleID, const QString &name)
{
    m_apps.removeAll(ChosenApp{bundleID, name});
    Q_EMIT changed();
    Q_EMIT appsChanged();
}

bool GestureEditor::save()
{
    // Checks the letter and the action itself, without relying on the caller having asked canSave.
    const std::optional<GestureAction> made = action();
    if (m_letter.isEmpty() || !made)
        return false;
    // An edited gesture keeps its id and stays on or off as it was; a new one gets a fresh id and
    // starts enabled.
    const LetterGesture gesture = LetterGesture::make(m_target ? m_target->id : QUuid::createUuid(), m_letter, *made,
                                                      m_target ? m_target->isEnabled : true);
    const std::optional<GestureStoreError> error = store().save(gesture);
    // These errors keep the editor open with their text in m_saveError, and the samples are not
    // yet touched. With writeFailed the method goes on and closes.
    if (error && error->kind != GestureStoreError::Kind::writeFailed) {
        m_saveError = error->description();
        Q_EMIT changed();
        return false;
    }
    // When an edit moves from M to N, the samples of M are emptied, as the gesture has left that
    // letter; the drawings are then stored under N.
    if (m_target && m_target->letter != gesture.letter)
        store().setSamples({}, m_target->letter);
    store().setSamples(m_drawings, gesture.letter);
    stopRecording();
    // Comes last, after recording has stopped, and nothing below it uses the editor any more.
    if (onClose)
        onClose();
    return true;
}

void GestureEditor::cancel()
{
    stopRecording();
    if (onClose)
        onClose();
}

void GestureEditor::startRecording()
{
    m_drawingWarning.clear();
    QPointer<GestureEditor> self(this);
    // Has to be set before apply, which picks the record mode by the presence of this function.
    m_controller.recorder = [self](const Stroke &points) {
        if (self)
            self->receiveStroke(points);
    };
    m_controller.setRecording(true);
    m_controller.apply();
    Q_EMIT changed();
}

void GestureEditor::stopRecording()
{
    // Makes the call harmless when nothing is being recorded, as chooseLetter, save, cancel and
    // the destructor call it without checking.
    if (!m_controller.recorder)
        return;
    // Cleared before apply, so that the controller returns to practice or live use, or stops
    // capture if neither is wanted.
    m_controller.recorder = nullptr;
    m_controller.setRecording(false);
    m_controller.apply();
    Q_EMIT changed();
}

void GestureEditor::removeDrawing(int index)
{
    // The index comes from the caller, and QList's removeAt requires a valid one. Removing a
    // drawing also makes room to record another.
    if (index < 0 || index >= m_drawings.size())
        return;
    m_drawings.removeAt(index);
    Q_EMIT changed();
}

void GestureEditor::receiveStroke(const Stroke &points)
{
    // A stroke that looks like another letter in use is dropped with a warning, while recording
    // goes on so the user can draw it again at once.
    if (!m_letter.isEmpty()) {
        if (const std::optional<QString> other = lookalike(points, m_letter)) {
            m_drawingWarning = QStringLiteral("That one looks like %1, which you already use. Try drawing %2 again.")
                                   .arg(*other, m_letter);
            Q_EMIT changed();
            return;
        }
    }
    m_drawingWarning.clear();
    m_drawings.append(points);
    Q_EMIT changed();
    // Recording ends by itself once the letter has all the drawings it may have.
    if (m_drawings.size() >= GestureStore::maxSamplesPerLetter)
        stopRecording();
}

// Names the other active letter that a stroke would be taken for, or gives nothing when it is
// distinct enough.
std::optional<QString> GestureEditor::lookalike(const Stroke &points, const QString &letter) const
{
    const QString before = m_target ? m_target->letter : QString();
    QList<GestureTemplate> others;
    for (const GestureTemplate &one : store().activeTemplates()) {
        // Leaves out the letter itself and the one the gesture had when it was opened, since
        // saving gives that one up. Moving from M to N, neither M nor N counts as a rival.
        if (one.letter != letter && (before.isEmpty() || one.letter != before))
            others.append(one);
    }
    if (others.isEmpty())
        return std::nullopt;
    // The built-in shapes of the wanted letter compete as well; without them the recognizer could
    // only ever answer with a rival. A stroke counts as a lookalike only when the result is
    // confident and names another letter.
    others.append(BuiltinLetters::templates(letter));
    const std::optional<Recognition> result = Recognizer(others).recognize(points);
    if (result && result->isConfident && result->letter != letter)
        return result->letter;
    return std::nullopt;
}

} // namespace tarnbolt
