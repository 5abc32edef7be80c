/*
 * Plays the tour's scripted demonstrations and holds the example data they show. The view calls
 * `start` on a demo, which asks its `DemoRun` for a fresh token and launches a coroutine; the
 * coroutine sets state through small setters that signal only real changes, and waits between
 * steps in `pause`. The capability and gesture demos play one cycle and then emit `cycleComplete`,
 * whereas the Telegram loop repeats until cancelled. `ExampleSelection` turns a finished cycle
 * into the next index, and a new index given to `setItem` starts the next run. Restarting cancels
 * the previous token first, so two runs never drive the same demo together.
 */
#include "tarnbolt/onboarding/OnboardingDemos.h"

#include "platform/motion/ReduceMotion.h"
#include "util/time/Clock.h"

#include <QTextBoundaryFinder>

#include <chrono>

namespace tarnbolt {

using namespace std::chrono_literals;

namespace OnboardingExamples {

const QList<Capability> &capabilities()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. `CapabilityDemo` uses its item as an index into this list, so each entry's id must
    // equal its position.
    static const QList<Capability> list = {
        {0, QStringLiteral("Organize files"), QStringLiteral("Tidy your Desktop and Downloads into smart folders."),
         QStringLiteral("folder.fill"), QStringLiteral("blue"), QStringLiteral("Clean up my desktop into smart folders"),
         {QStringLiteral("Moved 24 screenshots to Screenshots"), QStringLiteral("Sorted 31 files into 5 folders"),
          QStringLiteral("Archived 12 items older than 30 days")}},
        {1, QStringLiteral("Free up space"), QStringLiteral("Find caches, junk and large files in seconds."),
         QStringLiteral("sparkles"), QStringLiteral("violet"), QStringLiteral("Free up space on my computer"),
         {QStringLiteral("Found 8.4 GB of clutter"), QStringLiteral("Cleared browser caches — 2.1 GB"),
          QStringLiteral("Removed old logs — 640 MB")}},
        {2, QStringLiteral("Fill web forms"), QStringLiteral("Complete applications using your CV and details."),
         QStringLiteral("list.bullet.rectangle.portrait.fill"), QStringLiteral("orange"),
         QStringLiteral("Fill this job application with my CV"),
         {QStringLiteral("Detected 14 form fields"), QStringLiteral("Filled name, contact and experience"),
          QStringLiteral("Left 2 fields for you to review")}},
        {3, QStringLiteral("Know your computer"), QStringLiteral("Battery health, storage and specs at a glance."),
         QStringLiteral("battery.100.bolt"), QStringLiteral("green"), QStringLiteral("Show my battery health"),
         {QStringLiteral("Maximum capacity: 91%"), QStringLiteral("Cycle count: 312"),
          QStringLiteral("Condition: Normal")}},
    };
    return list;
}

const QList<GestureExample> &gestureExamples()
{
    // Also built once and kept. The last example opens no application, so whoever reads `apps`
    // must cope with an empty list.
    static const QList<GestureExample> list = {
        {0, QStringLiteral("W"), QStringLiteral("WhatsApp"), QStringLiteral("Your chats, one stroke away."),
         {QStringLiteral("net.whatsapp.WhatsApp")}, QStringLiteral("message.fill"), QStringLiteral("green")},
        {1, QStringLiteral("O"), QStringLiteral("All your work apps"), QStringLiteral("Mail, Teams and Slack open at once."),
         {QStringLiteral("com.microsoft.Outlook"), QStringLiteral("com.microsoft.teams2"),
          QStringLiteral("com.tinyspeck.slackmacgap")},
         QStringLiteral("briefcase.fill"), QStringLiteral("blue")},
        {2, QStringLiteral("S"), QStringLiteral("Slack"), QStringLiteral("Jump into team chat."),
         {QStringLiteral("com.tinyspeck.slackmacgap")}, QStringLiteral("number"), QStringLiteral("pink")},
        {3, QStringLiteral("D"), QStringLiteral("Tidy my Desktop"), QStringLiteral("Tarnbolt sorts it into smart folders."),
         {}, QStringLiteral("folder.fill"), QStringLiteral("orange")},
    };
    return list;
}

namespace {

// The end position of each grapheme, in UTF-16 units. The finder starts at 0, which is not
// recorded, and answers -1 past the end, which stops the loop. An "e" with a combining accent
// followed by "x" gives 2 and 3; an empty text gives an empty list.
QList<qsizetype> boundaries(const QString &text)
{
    QList<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        ends.append(finder.position());
    return ends;
}

} // namespace

int characterCount(const QString &text)
{
    return int(boundaries(text).size());
}

// Cuts only at a grapheme's end, so a typing animation never shows half a surrogate pair or a
// letter without its accent. With ends 2 and 3, a count of 1 takes `left(2)`. A count of zero or
// less gives an empty string, and one at or beyond the length gives the whole text, which also
// keeps the index below in range.
QString leadingCharacters(const QString &text, int count)
{
    if (count <= 0)
        return {};
    const QList<qsizetype> ends = boundaries(text);
    if (count >= ends.size())
        return text;
    return text.left(ends[count - 1]);
}

} // namespace OnboardingExamples

// ---------------------------------------------------------------------------

void ExampleSelection::setCount(int count)
{
    // At least 1, because `cycleComplete` divides by the count.
    count = std::max(1, count);
    if (count == m_count)
        return;
    m_count = count;
    emit countChanged();
}

// Any call stops the automatic stepping for good, even one with an id out of range or already
// selected; only a valid, different id also moves the selection.
void ExampleSelection::pick(int id)
{
    if (!m_userPicked) {
        m_userPicked = true;
        emit userPickedChanged();
    }
    if (id < 0 || id >= m_count || id == m_selected)
        return;
    m_selected = id;
    emit selectedChanged();
}

// Wraps round after the last example: with a count of 4, 2 goes to 3 and 3 goes to 0. After a pick
// it does nothing, so the selected example stays.
void ExampleSelection::cycleComplete()
{
    if (m_userPicked)
        return;
    m_selected = (m_selected + 1) % m_count;
    emit selectedChanged();
}

// The old run is cancelled before the new source exists, so a caller can start its coroutine at
// once with the returned token.
platform::CancellationToken DemoRun::restart()
{
    cancel();
    m_source = std::make_unique<platform::CancellationSource>();
    return m_source->token();
}

// May be called with no run active, and repeatedly; the destructor relies on this too.
void DemoRun::cancel()
{
    if (m_source)
        m_source->cancel();
    m_source.reset();
}

// ---------------------------------------------------------------------------

namespace {

// Waits `duration` on the shared clock; answers whether the run goes on. A
// wait cut short, or one whose timer fired just as the run was cancelled,
// ends the run: a cancelled run must not touch its object again (the view
// that owned it may be gone).
QCoro::Task<bool> pause(std::chrono::milliseconds duration, platform::CancellationToken token)
{
    const bool waited = co_await platform::Clock::shared().sleep(duration, token);
    co_return waited && !token.isCancelled();
}

} // namespace

// ---------------------------------------------------------------------------
// The capability preview

void CapabilityDemo::setItem(int item)
{
    if (item == m_item)
        return;
    m_item = item;
    emit itemChanged();
    // `showsRunning` depends on the prompt's length and the number of results, and it is notified
    // by `stateChanged` alone.
    emit stateChanged();
    // Before `start` or after `stop` the item is only stored, and the next `start` plays it.
    if (m_started)
        play(m_run.restart());
}

// An item outside the list gives an empty prompt, and `results` likewise an empty list, so `play`
// then has nothing to type or reveal.
QString CapabilityDemo::prompt() const
{
    const auto &list = OnboardingExamples::capabilities();
    return m_item >= 0 && m_item < list.size() ? list[m_item].prompt : QString();
}

QStringList CapabilityDemo::results() const
{
    const auto &list = OnboardingExamples::capabilities();
    return m_item >= 0 && m_item < list.size() ? list[m_item].results : QStringList();
}

QString CapabilityDemo::typedText() const
{
    return OnboardingExamples::leadingCharacters(prompt(), m_typed);
}

bool CapabilityDemo::showsCursor() const
{
    return m_typed < OnboardingExamples::characterCount(prompt());
}

// Turns false as soon as the last result is revealed, although `m_running` stays true for another
// 420 ms. With an invalid item, 0 results are not more than 0 visible ones, so it stays false.
bool CapabilityDemo::showsRunning() const
{
    return m_running && m_typed >= OnboardingExamples::characterCount(prompt()) && m_visible < results().size();
}

void CapabilityDemo::start()
{
    m_started = true;
    play(m_run.restart());
}

// Clearing `m_started` keeps a later `setItem` from starting a run off screen. The texts stay as
// they were until the next `start` resets them.
void CapabilityDemo::stop()
{
    m_started = false;
    m_run.cancel();
}

// Sends two signals because `typedText` and `showsCursor` listen to the first and `showsRunning`
// to the second; a setter that left out `stateChanged` would leave the pill stale.
void CapabilityDemo::setTyped(int count)
{
    if (count == m_typed)
        return;
    m_typed = count;
    emit typedCountChanged();
    emit stateChanged();
}

void CapabilityDemo::setVisible(int count)
{
    if (count == m_visible)
        return;
    m_visible = count;
    emit visibleResultsChanged();
    emit stateChanged();
}

void CapabilityDemo::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    emit runningChanged();
    emit stateChanged();
}

// One cycle: reset, type a character every 32 ms, wait, reveal a line every 420 ms, then rest. The
// 22 characters of "Show my battery health" and its three results take 350 + 704 + 500 + 1260 +
// 2500 = 5314 ms. The token is taken by value because the coroutine outlives the call that started
// it.
QCoro::Task<> CapabilityDemo::play(platform::CancellationToken token)
{
    setTyped(0);
    setVisible(0);
    setRunning(true);
    bool waited = co_await pause(350ms, token);
    if (!waited)
        co_return;
    // The item cannot change under a live run, since `setItem` cancels and restarts it, so the
    // counts taken here and below hold to the end of the cycle.
    const int characters = OnboardingExamples::characterCount(prompt());
    for (int i = 1; i <= characters; ++i) {
        if (token.isCancelled())
            co_return;
        setTyped(i);
        waited = co_await pause(32ms, token);
        if (!waited)
            co_return;
    }
    waited = co_await pause(500ms, token);
    if (!waited)
        co_return;
    const int lines = int(results().size());
    for (int j = 1; j <= lines; ++j) {
        if (token.isCancelled())
            co_return;
        setVisible(j);
        // The setter's signals run their handlers at once, and one of them may cancel this run;
        // `pause` then answers false and the loop ends.
        waited = co_await pause(420ms, token);
        if (!waited)
            co_return;
    }
    if (token.isCancelled())
        co_return;
    setRunning(false);
    waited = co_await pause(2500ms, token);
    if (!waited || token.isCancelled())
        co_return;
    // Kept as the last step: a handler may select another item, which cancels this run and starts
    // a new one from inside the signal.
    emit cycleComplete();
}

// ---------------------------------------------------------------------------
// The Telegram chat

void TelegramDemo::setRequest(const QString &request)
{
    // Does not restart the chat. The loop takes its own copy of the request when typing begins, so
    // a change made later shows from the next round.
    if (request == m_request)
        return;
    m_request = request;
    emit requestChanged();
}

void TelegramDemo::start()
{
    // Settled before the loop starts, because `loop` reads `m_reduceMotion` at its beginning to
    // choose between the still picture and the animation.
    const bool reduce = platform::ReduceMotion::shared().isOn();
    if (reduce != m_reduceMotion) {
        m_reduceMotion = reduce;
        emit reduceMotionChanged();
    }
    loop(m_run.restart());
}

void TelegramDemo::stop()
{
    m_run.cancel();
}

void TelegramDemo::setPhase(Phase phase)
{
    if (phase == m_phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void TelegramDemo::setTyped(const QString &typed)
{
    if (typed == m_typed)
        return;
    m_typed = typed;
    emit typedChanged();
}

// Each round takes 7800 ms plus 55 ms for each character of the request, so 20 characters make
// 8900 ms.
QCoro::Task<> TelegramDemo::loop(platform::CancellationToken token)
{
    // Goes straight to the last phase and returns without a wait, so nothing moves until the next
    // `start`.
    if (m_reduceMotion) {
        setTyped(QString());
        setPhase(Playing);
        co_return;
    }
    while (!token.isCancelled()) {
        setTyped(QString());
        setPhase(Idle);
        bool waited = co_await pause(700ms, token);
        if (!waited)
            co_return;
        setPhase(Typing);
        // A copy, so that the count below and the text being typed stay in step if `setRequest` is
        // called during the waits.
        const QString request = m_request;
        const int characters = OnboardingExamples::characterCount(request);
        for (int i = 1; i <= characters; ++i) {
            setTyped(OnboardingExamples::leadingCharacters(request, i));
            waited = co_await pause(55ms, token);
            if (!waited || token.isCancelled())
                co_return;
        }
        waited = co_await pause(350ms, token);
        if (!waited)
            co_return;
        // Emptied before the phase changes, so `Sent` is never announced with the typed text still
        // in place.
        setTyped(QString());
        setPhase(Sent);
        waited = co_await pause(650ms, token);
        if (!waited)
            co_return;
        setPhase(Working);
        waited = co_await pause(1100ms, token);
        if (!waited)
            co_return;
        setPhase(Found);
        waited = co_await pause(1000ms, token);
        if (!waited)
            co_return;
        setPhase(Playing);
        waited = co_await pause(4000ms, token);
        if (!waited)
            co_return;
    }
}

// ---------------------------------------------------------------------------
// The gesture card

void GestureDemo::setItem(int item)
{
    if (item == m_item)
        return;
    m_item = item;
    emit itemChanged();
    // As in the capability demo, an item set while stopped waits for `start`.
    if (m_started)
        play(m_run.restart());
}

QString GestureDemo::caption() const
{
    // Holding wins over done if both are set.
    if (m_holding)
        return QStringLiteral("Holding…");
    if (m_done)
        return QStringLiteral("Let go");
    return QStringLiteral("Hold");
}

void GestureDemo::start()
{
    m_started = true;
    play(m_run.restart());
}

void GestureDemo::stop()
{
    m_started = false;
    m_run.cancel();
}

void GestureDemo::setProgress(double progress)
{
    // Exact comparison is enough, as only 0 and 1 are passed in.
    if (progress == m_progress)
        return;
    m_progress = progress;
    emit progressChanged();
}

void GestureDemo::setHolding(bool holding)
{
    if (holding == m_holding)
        return;
    m_holding = holding;
    emit holdingChanged();
    // The caption is worked out from `m_holding` and `m_done`, so both setters must announce it.
    emit captionChanged();
}

void GestureDemo::setDone(bool done)
{
    if (done == m_done)
        return;
    m_done = done;
    emit doneChanged();
    emit captionChanged();
}

// One cycle of 400 + 250 + 1450 + 2200 = 4300 ms, with or without reduced motion. The setting is
// read again for each cycle, so a change takes effect at the next one.
QCoro::Task<> GestureDemo::play(platform::CancellationToken token)
{
    const bool reduce = platform::ReduceMotion::shared().isOn();
    if (reduce != m_reduceMotion) {
        m_reduceMotion = reduce;
        emit reduceMotionChanged();
    }
    setDone(false);
    setProgress(0);
    setHolding(false);
    bool waited = co_await pause(400ms, token);
    if (!waited)
        co_return;
    setHolding(true);
    waited = co_await pause(250ms, token);
    if (!waited)
        co_return;
    // The view traces the letter over 1.3 s, or shows it whole with less motion.
    setProgress(1);
    // Outlasts the 1.3 s trace by 150 ms, so the key is let go only once the letter is complete; a
    // longer trace in the view needs a longer wait here.
    waited = co_await pause(1450ms, token);
    if (!waited || token.isCancelled())
        co_return;
    setHolding(false);
    setDone(true);
    waited = co_await pause(2200ms, token);
    if (!waited || token.isCancelled())
        co_return;
    emit cycleComplete();
}

} // namespace tarnbolt
