/*
 * Keeps the state the panels share and ties it to the settings store and to the flows that do the
 * work. The constructor reads the stored choices into the fields; later the setters change a
 * field, announce it and write the setting. Clean-up and form-fill calls are handed to their flow
 * objects, which report back through the sink overrides defined among these methods. Undo text
 * goes the other way round: it is written into the shown request's undo record first, and the
 * shown fields are then refreshed from there.
 */
#include "tarnbolt/model/TarnboltModel.h"

#include "tarnbolt/backend/ModelChoice.h"
#include "tarnbolt/shortcuts/ShortcutLabels.h"
#include "tarnbolt/tools/DocumentTextExtractor.h"

#include "platform/broadcasts/Broadcasts.h"
#include "util/datafiles/DataFile.h"
#include "util/log/Log.h"
#include "util/paths/AppPaths.h"
#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTimeZone>

#include <algorithm>

namespace tarnbolt {

namespace {

// Stored shortcuts that no longer decode are kept in the data folder as
// "customShortcuts.unreadable.json" (numbered after the first) before a save
// replaces them.
const QString kUnreadableShortcutsName = QStringLiteral("customShortcuts");

// The first day of year 1, a valid time earlier than any real clock reading, so a follow-up window
// set to it has already ended.
QDateTime distantPast()
{
    return QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
}

// A QSet has no fixed iteration order; sorting makes the same set of labels always store as the
// same list.
QStringList sortedList(const QSet<QString> &labels)
{
    QStringList list(labels.cbegin(), labels.cend());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

// Fields are assigned directly instead of through their setters, so loading neither announces a
// change nor writes the settings back.
TarnboltModel::TarnboltModel(QObject *parent)
    : QObject(parent)
    , m_settings(platform::SettingsStore::shared())
{
    m_prompt.clear();
    m_isWorking = false;
    m_status = QStringLiteral("Ready");
    m_walletToken.reset();

    m_customShortcuts = loadShortcuts();
    const QStringList hidden = m_settings.stringListValue(kHiddenShortcutsKey).value_or(QStringList());
    m_hiddenShortcutLabels.clear();
    // Stored labels are translated to their current form, so the set is compared with current
    // labels; two stored labels that translate alike become one entry. The store keeps the old
    // list until the next hide or restore.
    for (const QString &label : hidden)
        m_hiddenShortcutLabels.insert(ShortcutLabels::current(label));
    m_modelChoice = ModelChoices::rawValue(ModelChoices::current());
    m_bubbleStyle = m_settings.stringValue(kBubbleStyleKey).value_or(kDefaultBubbleStyle);
    m_appearance = appearanceFromStored(m_settings.stringValue(kAppearanceKey).value_or(QStringLiteral("light")));
    m_profileDocumentName = m_settings.stringValue(kProfileDocNameKey);
    profileDocumentText = m_settings.stringValue(kProfileDocTextKey);
    m_commandShortcutID = m_settings.stringValue(kCommandShortcutKey).value_or(QStringLiteral("commandShiftSpace"));

    followUpUntil = distantPast();
    // The sink accessors in the header dereference commandExecutor without a check, so it has to
    // exist before any flow can run.
    accessibility = std::make_unique<AccessibilityManager>();
    commandExecutor = std::make_unique<CommandExecutor>();
    imageScanner = std::make_unique<ImageScanner>();

    // The run broadcast submits the composer from the event loop; the
    // connection ends with the model, so a late broadcast does nothing.
    m_runObserver = connect(&platform::Broadcasts::shared(), &platform::Broadcasts::tarnboltRunPrompt, this,
                            &TarnboltModel::submitComposer, Qt::QueuedConnection);
    // Whether an earlier request's Undo may run follows the request.
    connect(this, &TarnboltModel::isWorkingChanged, this, &TarnboltModel::earlierRequestsChanged);
    // canUndoEarlier depends on busy(), which counts a stopping request as well as a working one,
    // hence both connections.
    connect(this, &TarnboltModel::isStoppingChanged, this, &TarnboltModel::earlierRequestsChanged);

    // A stopped request that does not end in time no longer holds new ones.
    m_stoppingWait.setSingleShot(true);
    connect(&m_stoppingWait, &QTimer::timeout, this, [this] {
        platform::logLine(QStringLiteral("the stopped request is still ending; new requests may start"));
        setIsStopping(false);
    });
}

TarnboltModel::~TarnboltModel()
{
    // Cuts the broadcast before the members are destroyed; QObject's own disconnecting comes only
    // in the base destructor, after they are gone.
    disconnect(m_runObserver);
}

void TarnboltModel::setModelChoice(const QString &choice)
{
    // The change signal goes out before the setting is written, so a directly connected slot
    // should read the model's field, not the store.
    update(m_modelChoice, choice, &TarnboltModel::modelChoiceChanged);
    m_settings.setValue(kModelChoiceKey, choice);
}

void TarnboltModel::setBubbleStyle(const QString &style)
{
    update(m_bubbleStyle, style, &TarnboltModel::bubbleStyleChanged);
    m_settings.setValue(kBubbleStyleKey, style);
    // Sent after the write, so listeners that read the setting get the new style; it goes out even
    // when the style is unchanged.
    Q_EMIT platform::Broadcasts::shared().tarnboltBubbleStyleChanged();
}

void TarnboltModel::setAppearance(AppAppearance appearance)
{
    update(m_appearance, appearance, &TarnboltModel::appearanceChanged);
    m_settings.setValue(kAppearanceKey, rawValue(appearance));
}

void TarnboltModel::setCommandShortcutID(const QString &id)
{
    update(m_commandShortcutID, id, &TarnboltModel::commandShortcutIDChanged);
    m_settings.setValue(kCommandShortcutKey, id);
    Q_EMIT platform::Broadcasts::shared().tarnboltCommandShortcutChanged();
}

// Records without an equality of their own are announced on every assignment.

void TarnboltModel::setFormFillReport(const std::optional<FormFillReport> &report)
{
    m_formFillReport = report;
    Q_EMIT formFillReportChanged();
}

void TarnboltModel::setCleanupCategories(const CleanupCategoryList &categories)
{
    m_cleanupCategories = categories;
    Q_EMIT cleanupCategoriesChanged();
}

// --- The clean-up (its flow: cleanup/run/CleanupFlow) ------------------------

void TarnboltModel::scanForCleanup()
{
    m_cleanupFlow.scan(cleanupPlaces);
}

void TarnboltModel::performCleanup()
{
    m_cleanupFlow.clean(cleanupPlaces);
}

void TarnboltModel::dismissCleanup()
{
    m_cleanupFlow.dismiss();
}

void TarnboltModel::clearLastOutput()
{
    setCommandOutput(QString());
    setFailureDetails(QString());
    setFormFillReport(std::nullopt);
    // With no text, setLastCommandDescription returns before it touches the undo record, so the
    // record keeps its description.
    setLastCommandDescription(std::nullopt);
}

void TarnboltModel::setCleanupFailures(const QStringList &paths)
{
    m_cleanupFailures = paths;
    Q_EMIT cleanupFailuresChanged();
}

// Without a request's stop source this hands out a default-made token, so callers need not check
// for one.
platform::CancellationToken TarnboltModel::runningRequest() const
{
    return m_requestStop ? m_requestStop->token() : platform::CancellationToken();
}

void TarnboltModel::setResultCard(const std::optional<AgentCard> &card)
{
    m_resultCard = card;
    Q_EMIT resultCardChanged();
}

void TarnboltModel::setLastCommandDescription(const std::optional<QString> &text)
{
    update(m_lastCommandDescription, text, &TarnboltModel::lastCommandDescriptionChanged);
    if (!text)
        return;
    // Uses find, not shownUndoRecord, so that describing a request does not create an undo record
    // for it.
    if (const std::shared_ptr<UndoRecord> record = m_undoRecords.find(m_requestId); record && record->description != text) {
        record->description = text;
        Q_EMIT earlierRequestsChanged();
    }
}

// Callers give the latest step first, while the record takes lines in the order they ran: {"c",
// "b", "a"} is stored as {"a", "b", "c"}. The shown undo texts are then read back from the record.
void TarnboltModel::setUndoSteps(const QStringList &stepsLatestFirst)
{
    QStringList inRunOrder = stepsLatestFirst;
    std::reverse(inRunOrder.begin(), inRunOrder.end());
    shownUndoRecord()->setShellLines(inRunOrder);
    refreshUndo();
}

bool TarnboltModel::canFollowUp() const
{
    return m_followUpSession.has_value() && m_showResults && !m_isWorking
        && platform::Clock::shared().now() < followUpUntil;
}

// Missing and undecodable data both give an empty list; saveShortcuts looks at the store again to
// tell them apart before it overwrites anything.
QList<CustomShortcut> TarnboltModel::loadShortcuts()
{
    const std::optional<QByteArray> data = platform::SettingsStore::shared().dataValue(kCustomShortcutsKey);
    if (!data)
        return {};
    return CustomShortcut::decodeList(*data).value_or(QList<CustomShortcut>());
}

void TarnboltModel::saveShortcuts()
{
    // What is stored and does not decode (another type included) is kept
    // before it is replaced, so the user's shortcuts can be recovered.
    if (m_settings.contains(kCustomShortcutsKey)) {
        const std::optional<QByteArray> data = m_settings.dataValue(kCustomShortcutsKey);
        // No data although the key exists means a value of another type. The copy is attempted
        // only for unreadable content, and if it fails the save is given up: the store stays as it
        // was, while the list in memory keeps the edit.
        if ((!data || !CustomShortcut::decodeList(*data))
            && !m_settings.keepUnreadable(kCustomShortcutsKey, kUnreadableShortcutsName)) {
            platform::logLine(QStringLiteral("could not keep a copy of the unreadable custom shortcuts; not saving"));
            return;
        }
    }
    m_settings.setValue(kCustomShortcutsKey, CustomShortcut::encodeList(m_customShortcuts));
}

void TarnboltModel::addShortcut(const QString &emoji, const QString &label, const QString &prompt)
{
    // Edits a copy because update compares the new list with the field; changed in place, the two
    // would be equal and no signal would be sent.
    QList<CustomShortcut> shortcuts = m_customShortcuts;
    shortcuts.append(CustomShortcut{QUuid::createUuid(), emoji, label, prompt});
    setCustomShortcuts(shortcuts);
    saveShortcuts();
}

void TarnboltModel::editShortcut(const CustomShortcut &shortcut)
{
    QList<CustomShortcut> shortcuts = m_customShortcuts;
    // An unknown id leaves the list equal, so nothing is announced, though the list is still
    // saved.
    for (CustomShortcut &existing : shortcuts) {
        if (existing.id == shortcut.id)
            existing = shortcut;
    }
    setCustomShortcuts(shortcuts);
    saveShortcuts();
}

void TarnboltModel::deleteShortcut(const QUuid &id)
{
    QList<CustomShortcut> shortcuts = m_customShortcuts;
    shortcuts.removeIf([&](const CustomShortcut &shortcut) { return shortcut.id == id; });
    setCustomShortcuts(shortcuts);
    saveShortcuts();
}

void TarnboltModel::hideBuiltinShortcut(const QString &label)
{
    if (!m_hiddenShortcutLabels.contains(label)) {
        m_hiddenShortcutLabels.insert(label);
        Q_EMIT hiddenShortcutLabelsChanged();
    }
    // Written even when the label was already hidden, which also replaces older stored labels with
    // the translated ones.
    m_settings.setValue(kHiddenShortcutsKey, sortedList(m_hiddenShortcutLabels));
}

void TarnboltModel::restoreHiddenShortcuts()
{
    if (!m_hiddenShortcutLabels.isEmpty()) {
        m_hiddenShortcutLabels.clear();
        Q_EMIT hiddenShortcutLabelsChanged();
    }
    m_settings.setValue(kHiddenShortcutsKey, QStringList());
}

// --- The form fill's sink and the profile document -------------------------------

void TarnboltModel::clearUndo()
{
    // This call passes through setUndoSteps and refreshUndo, so the flag is cleared after it and
    // whatever the refresh does cannot leave it set.
    setLastUndoCommand(std::nullopt);
    setIsUndoAvailable(false);
    setUndoStatus(std::nullopt);
}

std::optional<RunningApplication> TarnboltModel::capturedApp() const
{
    if (!capturedSession)
        return std::nullopt;
    return capturedSession->app;
}

void TarnboltModel::keepProfileDocument(const QString &name, const QString &text)
{
    // The text has no signal of its own, so it is set before the name, whose signal observers see;
    // they then find the matching text.
    profileDocumentText = text;
    setProfileDocumentName(name);
    m_settings.setValue(kProfileDocTextKey, text);
    m_settings.setValue(kProfileDocNameKey, name);
}

// Lets the form flow reach the withWalletToken template through a virtual function, which cannot
// itself be a template.
QCoro::Task<TarnboltResponse> TarnboltModel::withToken(std::function<QCoro::Task<TarnboltResponse>(QString)> call)
{
    return withWalletToken(std::move(call));
}

void TarnboltModel::attachProfileDocument()
{
    std::optional<QString> path;
    // A picker set from outside replaces the dialog entirely; its empty result counts as a cancel.
    if (pickProfileDocument) {
        path = pickProfileDocument();
    } else {
        QFileDialog dialog(nullptr, QStringLiteral("Choose a CV or document. Tarnbolt will use its details to fill forms."));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setMimeTypeFilters(DocumentTextExtractor::allowedTypes());
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Use for Forms"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    // The task that attachDocument returns is not awaited, so this method does not learn how the
    // reading ends.
    if (path)
        attachDocument(*path);
}

void TarnboltModel::clearProfileDocument()
{
    // Text before name, as in keepProfileDocument, so the name's signal finds both gone.
    profileDocumentText.reset();
    setProfileDocumentName(std::nullopt);
    m_settings.remove(kProfileDocTextKey);
    m_settings.remove(kProfileDocNameKey);
}

bool TarnboltModel::formNeedsYou() const
{
    return m_showResults && !m_isWorking && m_formFillReport && m_formFillReport->count(FormFillReport::Kind::needsYou) != 0;
}

void TarnboltModel::continueFormFill()
{
    if (busy() || !m_formFlow.canContinue())
        return;
    // Set before beginRequest, so busy() already holds during the rest of the call and a second
    // press is ignored.
    setIsWorking(true);
    m_formFlow.continueFill(beginRequest());
}

void TarnboltModel::addStartupNotice(const QString &line)
{
    // Compares whole lines: with "ab" and "cd" shown, "ab" is dropped but "a" is added. Empty
    // lines are refused because an empty notice means there is nothing to show.
    if (line.isEmpty() || m_startupNotice.split(QLatin1Char('\n')).contains(line))
        return;
    m_startupNotice = m_startupNotice.isEmpty() ? line : m_startupNotice + QLatin1Char('\n') + line;
    emit startupNoticeChanged();
}

void TarnboltModel::dismissStartupNotice()
{
    if (m_startupNotice.isEmpty())
        return;
    m_startupNotice.clear();
    emit startupNoticeChanged();
}

} // namespace tarnbolt
