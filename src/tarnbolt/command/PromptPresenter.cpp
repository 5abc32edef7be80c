/*
 * Turns the state of the shared TarnboltModel into the texts, symbols and flags the prompt panel
 * shows, and turns clicks, keys and drops back into changes of that model. Most getters compute
 * their answer afresh from the model and a few fields kept here (voice, key tips, system darkness,
 * collapsed shortcuts), so a reader must ask again whenever `changed` is emitted. Setters and
 * model signals lead to that one signal; changes that can alter the panel's size also post a
 * layout broadcast. File suggestions have their own signal, derived from `changed`. The
 * placeholder rotation runs only between panelShown and panelHidden.
 */
#include "tarnbolt/command/PromptPresenter.h"

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/command/Delayed.h"
#include "tarnbolt/command/DroppedFiles.h"
#include "tarnbolt/command/KeyboardShortcutOption.h"
#include "tarnbolt/gestureswindow/GesturesWindow.h"
#include "tarnbolt/notes/Notes.h"
#include "tarnbolt/tools/FileKinds.h"

#include "platform/broadcasts/Broadcasts.h"
#include "platform/settings/SettingsStore.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QtConcurrent>
#include <QVariantMap>

namespace tarnbolt {

QObject *PromptPresenter::modelPicker() const
{
    return m_modelPicker.get();
}

// The model is referred to, not owned, and most methods use it unchecked, so it has to be there
// whenever they are called. The collapsed state comes from the stored settings and is false when
// nothing was stored. m_promptWasEmpty starts from the same blank test that promptIsEmpty uses;
// with another test the first edit could post a needless layout change or miss a real one.
PromptPresenter::PromptPresenter(TarnboltModel &model, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_modelPicker(std::make_unique<ModelPicker>(model))
    , m_shortcutsCollapsed(platform::SettingsStore::shared().boolValue(kShortcutsCollapsedKey).value_or(false))
    , m_promptWasEmpty(PromptRules::isBlank(model.prompt()))
{
    // Whatever changes, the file suggestions are looked at again.
    m_fileSuggestions.update(freshFileSuggestions());
    // This hangs on `changed` itself, so a new input of freshFileSuggestions needs no wiring of
    // its own as long as its change ends in `changed`. The handler must not emit `changed`, or it
    // would call itself without end.
    connect(this, &PromptPresenter::changed, this, [this] {
        if (m_fileSuggestions.update(freshFileSuggestions()))
            Q_EMIT fileSuggestionsChanged();
    });
    const auto relay = [this] { Q_EMIT changed(); };
    // The braces form one initializer list, so each signal in it needs the same member pointer
    // type; a signal with other parameters needs its own connect. A getter that reads a further
    // model property stays stale in the view until that property's signal is relayed too.
    for (const auto signal :
         {&TarnboltModel::isWorkingChanged, &TarnboltModel::statusChanged, &TarnboltModel::profileDocumentNameChanged,
          &TarnboltModel::pendingAgentSessionChanged, &TarnboltModel::formFillReportChanged,
          &TarnboltModel::followUpSessionChanged, &TarnboltModel::showResultsChanged,
          &TarnboltModel::bubbleStyleChanged, &TarnboltModel::appearanceChanged,
          &TarnboltModel::showShortcutDrawerChanged, &TarnboltModel::showRoutinesDrawerChanged,
          &TarnboltModel::showSettingsChanged, &TarnboltModel::showKeyTipsChanged,
          &TarnboltModel::commandShortcutIDChanged, &TarnboltModel::isStoppingChanged})
        connect(&model, signal, this, relay);
    connect(&model, &TarnboltModel::promptChanged, this, [this] {
        // The glow pill grows and shrinks with its run button.
        const bool empty = promptIsEmpty();
        // Only a crossing between blank and not blank posts a layout change: going from no text to
        // "a" posts once, going on to "ab" posts nothing. The flag is stored before the post, so a
        // listener that changes the prompt in turn compares with the new state.
        if (empty != m_promptWasEmpty) {
            m_promptWasEmpty = empty;
            postLayoutChanged();
        }
        Q_EMIT changed();
    });
    connect(&model, &TarnboltModel::selectedFilesChanged, this, [this] {
        // Only a selection that holds something asks for the focus; clearing the files leaves the
        // keyboard where it is. The layout is posted in both cases, since the chip and the
        // suggestions come or go.
        if (!m_model->selectedFiles().isEmpty())
            Q_EMIT focusRequested();
        postLayoutChanged();
        Q_EMIT changed();
    });
}

// The draft is stored before the prompt is set, so whoever reacts to the prompt change already
// finds holdsVoiceDraft true.
void PromptPresenter::holdVoiceDraft(const QString &text)
{
    m_voiceDraft = text;
    m_model->setPrompt(text);
    Q_EMIT focusRequested();
}

// The draft counts as held only while the prompt equals it exactly. One edited character ends that
// without any reset, and typing the same text back restores it. PromptPanelSurface::escape relies
// on this: it empties the prompt while the draft is untouched and otherwise goes on to close
// something. An empty draft is never held.
bool PromptPresenter::holdsVoiceDraft() const
{
    return !m_voiceDraft.isEmpty() && m_model && m_model->prompt() == m_voiceDraft;
}

// The key tips keep their own copy of two voice fields, so both are updated before `changed` makes
// readers ask for the tips again.
void PromptPresenter::setVoice(const VoiceState &voice)
{
    if (m_voice == voice)
        return;
    m_voice = voice;
    m_keyTips.voiceEnabled = voice.isEnabled;
    m_keyTips.voiceKey = voice.key;
    Q_EMIT changed();
}

// Replaces the whole set, including the voice and Telegram fields that the other setters write one
// by one. The caller has to fill those in with their present values, or they fall back to whatever
// `inputs` holds.
void PromptPresenter::setKeyTipInputs(const KeyTips::Inputs &inputs)
{
    if (m_keyTips == inputs)
        return;
    m_keyTips = inputs;
    Q_EMIT changed();
}

void PromptPresenter::setTelegramAvailable(bool available)
{
    m_keyTips.telegramAvailable = available;
    Q_EMIT changed();
}

void PromptPresenter::setTelegramLinked(bool linked)
{
    if (m_keyTips.telegramLinked == linked)
        return;
    m_keyTips.telegramLinked = linked;
    Q_EMIT changed();
}

void PromptPresenter::setSystemDark(bool dark)
{
    if (m_systemDark == dark)
        return;
    m_systemDark = dark;
    Q_EMIT changed();
}

// --- Composer -------------------------------------------------------------

QString PromptPresenter::placeholderText() const
{
    PromptRules::PlaceholderInputs in;
    in.voice = m_voice;
    in.questionPending = m_model->pendingAgentSession().has_value();
    in.formNeedsYou = m_model->formNeedsYou();
    in.canFollowUp = m_model->canFollowUp();
    in.selectedFileCount = m_model->selectedFiles().size();
    in.placeholderIndex = m_placeholderIndex;
    return PromptRules::placeholderText(in);
}

// Looks for no characters at all, while promptIsEmpty applies the blank rule of PromptRules. The
// two are not interchangeable: any character in the field, even a space, must hide the placeholder
// drawn in the same place.
bool PromptPresenter::placeholderVisible() const
{
    return m_model->prompt().isEmpty();
}

bool PromptPresenter::promptIsEmpty() const
{
    return PromptRules::isBlank(m_model->prompt());
}

QString PromptPresenter::requestIcon() const
{
    return m_voice.isActive() ? QStringLiteral("mic.fill") : QStringLiteral("sparkles");
}

// A level of 0.5 gives 1 + 0.3 * 0.5 = 1.15. Without active voice the scale is exactly 1, whatever
// level was last reported.
double PromptPresenter::voiceIconScale() const
{
    // The composer's microphone swells by 30 % at full level.
    return m_voice.isActive() ? 1 + 0.3 * m_voice.level : 1;
}

double PromptPresenter::glowVoiceIconScale() const
{
    // The glow pill's microphone tile swells by 20 % at full level.
    return m_voice.isActive() ? 1 + 0.2 * m_voice.level : 1;
}

bool PromptPresenter::showTryIt() const
{
    return PromptRules::showTryIt(m_voice.isActive(), m_model->status(), m_model->selectedFiles().size(),
                                  m_model->prompt(), m_model->isWorking());
}

// Text is not read as a routine while an agent session is pending or a request runs; the result is
// then empty even if the words would parse.
std::optional<RoutineParser::Match> PromptPresenter::detectedRoutine() const
{
    if (m_model->pendingAgentSession() || m_model->isWorking())
        return std::nullopt;
    return RoutineParser::parse(m_model->prompt());
}

QString PromptPresenter::runTitle() const
{
    return PromptRules::runTitle(scheduleDetected());
}

bool PromptPresenter::runDisabled() const
{
    return PromptRules::runDisabled(m_model->isWorking(), m_model->prompt());
}

bool PromptPresenter::runWorking() const
{
    return m_model->isWorking();
}

// Stays visible through a running request even when the prompt is blank. The blank part of this
// test is the one whose flips the constructor watches to post a layout change.
bool PromptPresenter::glowRunVisible() const
{
    return m_model->isWorking() || !promptIsEmpty();
}

QString PromptPresenter::attachTooltip() const
{
    return PromptRules::attachTooltip(m_model->profileDocumentName().has_value());
}

bool PromptPresenter::selectedFilesVisible() const
{
    return !m_model->selectedFiles().isEmpty();
}

QString PromptPresenter::selectedFilesTitle() const
{
    return selectedFilesVisible() ? SelectedFilesChip::title(m_model->selectedFiles()) : QString();
}

QString PromptPresenter::selectedFilesSubtitle() const
{
    return selectedFilesVisible() ? SelectedFilesChip::subtitle(m_model->selectedFiles()) : QString();
}

QString PromptPresenter::selectedFilesTooltip() const
{
    return selectedFilesVisible() ? SelectedFilesChip::tooltip(m_model->selectedFiles()) : QString();
}

// Gives one symbol for each of the first three files, in selection order. A folder is known only
// by a trailing slash, without touching the disk, so a freshly dropped folder can show a file
// symbol until markFolders has added its slash. The extension is what follows the last dot, in
// lower case: "Clip.MP4" is looked up as "mp4".
QStringList PromptPresenter::selectedFileIcons() const
{
    QStringList icons;
    for (const QUrl &file : m_model->selectedFiles().mid(0, 3)) {
        const QString path = file.path();
        const QString extension = QFileInfo(path).suffix().toLower();
        if (path.endsWith(QLatin1Char('/')))
            icons.append(QStringLiteral("folder.fill"));
        else if (FileKinds::isImage(extension))
            icons.append(QStringLiteral("photo.fill"));
        else if (FileKinds::isVideo(extension))
            icons.append(QStringLiteral("film.fill"));
        else if (FileKinds::isAudio(extension))
            icons.append(QStringLiteral("music.note"));
        else
            icons.append(QStringLiteral("doc.fill"));
    }
    return icons;
}

// Passes the full number of files, not the number of icons, which selectedFileIcons limits to
// three.
double PromptPresenter::selectedFilesIconStackWidth() const
{
    return SelectedFilesChip::iconStackWidth(m_model->selectedFiles().size());
}

bool PromptPresenter::fileSuggestionsVisible() const
{
    return selectedFilesVisible() && m_model->prompt().isEmpty() && !m_model->isWorking();
}

// The list is empty whenever the suggestions are hidden, so showing and hiding them counts as a
// change of the list too. Its order is that of FileSuggestions::suggestions, which pickSuggestion
// relies on when it takes an index.
QVariantList PromptPresenter::freshFileSuggestions() const
{
    QVariantList items;
    if (!fileSuggestionsVisible())
        return items;
    for (const FileSuggestion &suggestion : FileSuggestions::suggestions(m_model->selectedFiles())) {
        items.append(QVariantMap{{QStringLiteral("id"), suggestion.id},
                                 {QStringLiteral("label"), suggestion.label},
                                 {QStringLiteral("symbol"), suggestion.symbol},
                                 {QStringLiteral("prompt"), suggestion.prompt}});
    }
    return items;
}

bool PromptPresenter::attachmentVisible() const
{
    return m_model->profileDocumentName().has_value();
}

QString PromptPresenter::attachmentName() const
{
    return m_model->profileDocumentName().value_or(QString());
}

QString PromptPresenter::attachmentNote() const
{
    return attachmentVisible() ? AttachmentChipTexts::note(attachmentName()) : QString();
}

QString PromptPresenter::attachmentSymbol() const
{
    return AttachmentChipTexts::symbol(attachmentName());
}

QString PromptPresenter::attachmentTint() const
{
    return AttachmentChipTexts::tint(attachmentName());
}

QString PromptPresenter::attachmentTooltip() const
{
    // A document without text counts as size 0 rather than being read through an empty value.
    const qsizetype count = m_model->profileDocumentText ? m_model->profileDocumentText->size() : 0;
    return attachmentVisible() ? AttachmentChipTexts::tooltip(attachmentName(), count) : QString();
}

QString PromptPresenter::attachmentRemoveTooltip() const
{
    return attachmentVisible() ? AttachmentChipTexts::removeTooltip(attachmentName()) : QString();
}

// --- Panel ----------------------------------------------------------------

bool PromptPresenter::glowLayout() const
{
    return m_model->bubbleStyle() == QLatin1String("glow");
}

// The glow layout is dark whatever the appearance setting says. Otherwise the setting decides, and
// only `system` falls back on m_systemDark, which is as fresh as the last setSystemDark call;
// PromptPanelSurface makes one at each show.
bool PromptPresenter::darkScheme() const
{
    if (glowLayout())
        return true;
    switch (m_model->appearance()) {
    case AppAppearance::system:
        return m_systemDark;
    case AppAppearance::light:
        return false;
    case AppAppearance::dark:
        return true;
    }
    // Reached only if the setting holds none of the three listed values; light is then the answer.
    return false;
}

// Settings are not counted here, although toggleSettings closes the drawers when it runs.
bool PromptPresenter::sidePanelVisible() const
{
    return m_model->showResults() || m_model->showShortcutDrawer() || m_model->showRoutinesDrawer();
}

bool PromptPresenter::quickActionsVisible() const
{
    return !m_voice.isActive() && !m_shortcutsCollapsed;
}

bool PromptPresenter::keyTipsVisible() const
{
    return quickActionsVisible() && m_model->showKeyTips();
}

bool PromptPresenter::footerVisible() const
{
    return !m_voice.isActive();
}

QString PromptPresenter::appearanceSymbol() const
{
    return darkScheme() ? QStringLiteral("sun.max.fill") : QStringLiteral("moon.fill");
}

QString PromptPresenter::appearanceTooltip() const
{
    return darkScheme() ? QStringLiteral("Switch to light mode") : QStringLiteral("Switch to dark mode");
}

QString PromptPresenter::shortcutsToggleSymbol() const
{
    return m_shortcutsCollapsed ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up");
}

QString PromptPresenter::shortcutsToggleTooltip() const
{
    return m_shortcutsCollapsed ? QStringLiteral("Show shortcuts") : QStringLiteral("Hide shortcuts");
}

QString PromptPresenter::settingsSymbol() const
{
    return m_model->showSettings() ? QStringLiteral("checkmark") : QStringLiteral("gearshape.fill");
}

QString PromptPresenter::settingsTooltip() const
{
    return m_model->showSettings() ? QStringLiteral("Done") : QStringLiteral("Settings");
}

QString PromptPresenter::statusText() const
{
    // A stopped request still ends: the next one waits for it.
    if (!m_model->isWorking() && m_model->isStopping())
        return QStringLiteral("Stopping\u2026");
    return PromptRules::statusText(m_model->isWorking(), m_model->status());
}

QString PromptPresenter::statusDotColor() const
{
    return PromptRules::statusDotColor(m_model->isWorking(), m_model->status());
}

// Compares with the literal text, so a change of the wording "Ready" in PromptRules::statusText
// has to be made here too. A request that is still stopping shows its status, because statusText
// then answers with the stopping text.
bool PromptPresenter::glowStatusVisible() const
{
    return !m_model->isWorking() && statusText() != QLatin1String("Ready");
}

QString PromptPresenter::commandShortcutName() const
{
    return KeyboardShortcutOption::option(m_model->commandShortcutID()).displayName;
}

QList<KeyTips::Pill> PromptPresenter::keyTips() const
{
    return KeyTips::pills(m_keyTips);
}

// The pills become maps because QML reads such entries by key. The key strings are therefore an
// interface: renaming one here breaks its readers without a compile error.
QVariantList PromptPresenter::keyTipItems() const
{
    QVariantList items;
    for (const KeyTips::Pill &pill : keyTips()) {
        items.append(QVariantMap{{QStringLiteral("id"), pill.id},
                                 {QStringLiteral("symbol"), pill.symbol},
                                 {QStringLiteral("tint"), pill.tint},
                                 {QStringLiteral("text"), pill.text},
                                 {QStringLiteral("tooltip"), pill.tooltip},
                                 {QStringLiteral("newBadge"), pill.showsNewBadge},
                                 {QStringLiteral("clickable"), pill.clickable},
                                 {QStringLiteral("leadingPadding"), pill.leadingPadding},
                                 {QStringLiteral("trailingPadding"), pill.trailingPadding}});
    }
    return items;
}

QList<GearMenu::Item> PromptPresenter::gearMenu() const
{
    return GearMenu::items(NotesStore::shared().isVisible(), m_model->showRoutinesDrawer(), m_model->showSettings(),
                           m_keyTips.telegramAvailable);
}

QVariantList PromptPresenter::gearMenuItems() const
{
    QVariantList items;
    for (const GearMenu::Item &item : gearMenu())
        items.append(QVariantMap{{QStringLiteral("id"), item.id}, {QStringLiteral("text"), item.text}});
    return items;
}

// --- Actions --------------------------------------------------------------

void PromptPresenter::panelShown()
{
    // The focus is asked for at every showing, even when the rotation already runs. This delayed
    // call does not use the rotation's token, so panelHidden does not cancel it.
    runAfter(PromptRules::kFocusDelay, this, [this] { Q_EMIT focusRequested(); });
    if (m_rotation)
        return;
    // The rotation object must exist before its token can be handed to the repeating call. The
    // check above keeps a second showing without a hide from starting a second timer, which would
    // turn the placeholder twice as often.
    m_rotation.emplace();
    repeatEvery(PromptRules::kPlaceholderInterval, this, [this] { placeholderTick(); }, m_rotation->token());
}

void PromptPresenter::panelHidden()
{
    // Cancelling comes before the reset because the repeating call holds the token. After the
    // reset the next panelShown can start a new rotation, which goes on from the same
    // m_placeholderIndex.
    if (m_rotation) {
        m_rotation->cancel();
        m_rotation.reset();
    }
}

void PromptPresenter::placeholderTick()
{
    // Typing freezes the rotation at the current example.
    if (!m_model->prompt().isEmpty())
        return;
    m_placeholderIndex = PromptRules::nextPlaceholderIndex(m_placeholderIndex);
    Q_EMIT changed();
}

// Answers whether the key was dealt with here. A key that does not run the prompt gives false and
// is left to the field. A running Return gives true even when composerReturn decides against
// submitting, for example because of the state of the request or the prompt, so true does not mean
// that something was sent.
bool PromptPresenter::keyPressed(int key, int modifiers, bool isAutoRepeat)
{
    const PromptRules::ReturnKey decision =
        PromptRules::returnKey(key, Qt::KeyboardModifiers(modifiers), isAutoRepeat);
    if (decision != PromptRules::ReturnKey::runs)
        return false;
    if (PromptRules::composerReturn(m_model->isWorking(), m_model->prompt()) == PromptRules::ComposerReturn::submit)
        m_model->submitComposer();
    return true;
}

void PromptPresenter::runClicked()
{
    // Asked again at the click, as the state may have changed since the button was last drawn. The
    // run itself goes out as a broadcast, unlike Return in keyPressed, which calls the model
    // directly.
    if (runDisabled())
        return;
    platform::Broadcasts::shared().post(platform::Broadcasts::RunPrompt);
}

void PromptPresenter::stopClicked()
{
    m_model->stopRequest();
}

void PromptPresenter::fillExample()
{
    const QStringList &samples = PromptRules::samplePrompts();
    // bounded(n) yields 0 to n - 1, so each index is valid as long as the sample list is not
    // empty; this relies on at least one sample.
    m_model->setPrompt(samples[static_cast<int>(QRandomGenerator::system()->bounded(samples.size()))]);
    Q_EMIT focusRequested();
}

void PromptPresenter::pickSuggestion(int index)
{
    if (m_model->isWorking())
        return;
    // The list is built again from the present selection, so an index from an older list may point
    // past its end; the range check drops it. The prompt is set before run so that it is in place
    // when the request starts.
    const QList<FileSuggestion> suggestions = FileSuggestions::suggestions(m_model->selectedFiles());
    if (index < 0 || index >= suggestions.size())
        return;
    m_model->setPrompt(suggestions[index].prompt);
    m_model->run();
}

// Adds the files at once and corrects folders later, so the drop shows without waiting for the
// file system. The closures keep their own copy of `urls`, because they run after this call has
// returned. The continuation has the presenter as its context: it runs on the presenter's thread,
// where the model may be changed, and not after the presenter is gone.
bool PromptPresenter::dropFiles(const QList<QUrl> &urls)
{
    // Each file is added once, in the order given.
    for (const QUrl &url : urls) {
        if (!url.isValid() || url.isEmpty())
            continue;
        // Read again for each url, so a url that occurs twice in one drop is found the second time
        // and skipped.
        QList<QUrl> files = m_model->selectedFiles();
        if (!files.contains(url)) {
            files.append(url);
            m_model->setSelectedFiles(files);
        }
    }
    // A file manager drops folders without their trailing slash: the file
    // system tells, off the main thread, and the folders get it then.
    QtConcurrent::run([urls] { return FileSuggestions::withFolderMarks(urls); })
        .then(this, [this, urls](const QList<QUrl> &marked) { markFolders(urls, marked); });
    // True for any drop that holds a url, even if all of them were invalid or already selected.
    return !urls.isEmpty();
}

// Matches the two lists by position: marked[i] is the form of dropped[i] with its folder slash, if
// it needs one. The selection may have changed while the file system was asked, so entries are
// looked up by value and those removed meanwhile stay removed.
void PromptPresenter::markFolders(const QList<QUrl> &dropped, const QList<QUrl> &marked)
{
    // The model may have gone while the check ran in the background.
    if (!m_model)
        return;
    QList<QUrl> files = m_model->selectedFiles();
    for (qsizetype i = 0; i < dropped.size() && i < marked.size(); ++i) {
        const qsizetype at = files.indexOf(dropped[i]);
        if (dropped[i] == marked[i] || at < 0)
            continue;
        // Dropping "/a/docs" when "/a/docs/" is already selected first adds a second entry, as the
        // two urls differ. Once marked they are the same folder, so the new entry is removed;
        // without the older one it is replaced in place and keeps its position.
        if (files.contains(marked[i]))
            files.removeAt(at);
        else
            files[at] = marked[i];
    }
    m_model->setSelectedFiles(files);
}

void PromptPresenter::removeSelectedFiles()
{
    m_model->setSelectedFiles({});
}

void PromptPresenter::removeAttachment()
{
    m_model->clearProfileDocument();
    // The tooltip also depends on profileDocumentText, for which the constructor relays no signal,
    // so `changed` is emitted here as well.
    Q_EMIT changed();
}

void PromptPresenter::toggleAppearance()
{
    // Sets the opposite of what is shown, not of what is stored: with `system` on a dark desktop
    // it stores `light`. From then on the panel no longer follows the desktop, and toggling again
    // gives `dark`, not `system`.
    m_model->setAppearance(darkScheme() ? AppAppearance::light : AppAppearance::dark);
}

void PromptPresenter::toggleShortcutsCollapsed()
{
    m_shortcutsCollapsed = !m_shortcutsCollapsed;
    // Stored at once under the key the constructor reads, so the next presenter starts with the
    // same state.
    platform::SettingsStore::shared().setValue(kShortcutsCollapsedKey, m_shortcutsCollapsed);
    Q_EMIT changed();
    postLayoutChanged();
}

void PromptPresenter::toggleSettings()
{
    m_model->setShowShortcutDrawer(false);
    m_model->setShowRoutinesDrawer(false);
    m_model->setShowSettings(!m_model->showSettings());
    postLayoutChanged();
}

void PromptPresenter::openServerSettings()
{
    m_model->setShowShortcutDrawer(false);
    m_model->setShowRoutinesDrawer(false);
    // Sets rather than toggles, so settings that are already open stay open. The request for the
    // server part follows last, when the settings are marked as shown.
    m_model->setShowSettings(true);
    postLayoutChanged();
    Q_EMIT serverSettingsRequested();
}

// Leaves results and settings as they are and posts no layout change of its own.
void PromptPresenter::closeDrawers()
{
    m_model->setShowShortcutDrawer(false);
    m_model->setShowRoutinesDrawer(false);
}

void PromptPresenter::closePanel()
{
    closeDrawers();
    Q_EMIT closeRequested();
}

void PromptPresenter::hideBubble()
{
    closeDrawers();
    Q_EMIT hideBubbleRequested();
}

void PromptPresenter::openCommandBar()
{
    platform::Broadcasts::shared().post(platform::Broadcasts::OpenCommandFinder);
}

void PromptPresenter::keyTipClicked(const QString &id)
{
    // Ids other than these two are ignored, so a new clickable pill needs a branch here.
    if (id == QLatin1String("gestures"))
        GesturesWindow::show();
    else if (id == QLatin1String("telegram"))
        Q_EMIT openTelegramRequested();
}

void PromptPresenter::gearMenuTriggered(const QString &id)
{
    if (id == QLatin1String("notes")) {
        NotesStore &notes = NotesStore::shared();
        notes.setIsVisible(!notes.isVisible());
        // The visibility of the notes lives in NotesStore, which the constructor does not listen
        // to. Without this emit the gear menu would keep the entry made for the old state.
        Q_EMIT changed();
    } else if (id == QLatin1String("routines")) {
        if (m_model->showRoutinesDrawer()) {
            m_model->setShowRoutinesDrawer(false);
            // Closing the drawer from the menu also drops a routine draft, so it does not come
            // back at the next opening.
            m_model->setRoutineDraft(std::nullopt);
        } else {
            // The routines drawer opens alone: results, the shortcut drawer and settings are all
            // switched off before it is switched on.
            m_model->setShowResults(false);
            m_model->setShowShortcutDrawer(false);
            m_model->setShowSettings(false);
            m_model->setShowRoutinesDrawer(true);
        }
        postLayoutChanged();
    } else if (id == QLatin1String("settings")) {
        toggleSettings();
    } else if (id == QLatin1String("telegram")) {
        // Checked again here, since the id may come from a menu built before availability changed.
        if (m_keyTips.telegramAvailable)
            Q_EMIT openTelegramRequested();
    } else if (id == QLatin1String("bubble")) {
        hideBubble();
    }
}

// Separate from `changed`, which tells readers to ask for values again. This one goes through the
// shared broadcasts, so a listener needs no pointer to the presenter. Callers set the new state
// first, so that whoever measures on the broadcast sees the new layout.
void PromptPresenter::postLayoutChanged()
{
    platform::Broadcasts::shared().post(platform::Broadcasts::PromptLayoutChanged);
}

} // namespace tarnbolt
