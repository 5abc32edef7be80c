#pragma once

#include "util/time/Cancellation.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarnbolt {

// The tour's demonstrations: scripted timelines over constant example data.
// Each plays on the main thread through the shared clock (tests move a fake
// one), and a run that is cancelled (its view left, or its example changed)
// makes no further change and reports nothing.

// The selection of a page with examples and a demonstration (the
// capabilities, the gestures): it steps to the next example after each
// finished cycle until the user picks one, and then stays.
class ExampleSelection : public QObject {
    Q_OBJECT
    Q_PROPERTY(int selected READ selected NOTIFY selectedChanged)
    Q_PROPERTY(bool userPicked READ userPicked NOTIFY userPickedChanged)
    Q_PROPERTY(int count READ count WRITE setCount NOTIFY countChanged)
public:
    using QObject::QObject;

    int selected() const { return m_selected; }
    bool userPicked() const { return m_userPicked; }
    int count() const { return m_count; }
    void setCount(int count);

    // A tap on an example: the selection stays there from now on.
    Q_INVOKABLE void pick(int id);
    // The demonstration finished a whole cycle.
    Q_INVOKABLE void cycleComplete();

Q_SIGNALS:
    void selectedChanged();
    void userPickedChanged();
    void countChanged();

private:
    int m_selected = 0;
    bool m_userPicked = false;
    int m_count = 1;
};

// A demonstration's one run at a time: `restart` cancels the running one.
class DemoRun {
public:
    ~DemoRun() { cancel(); }
    platform::CancellationToken restart();
    void cancel();

private:
    std::unique_ptr<platform::CancellationSource> m_source;
};

// The capabilities page's live preview: types the example request, shows it
// running and reveals the result lines one by one, then reports the cycle.
class CapabilityDemo : public QObject {
    Q_OBJECT
    // The capability shown, by id (0-3); a change starts a new cycle.
    Q_PROPERTY(int item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(QString prompt READ prompt NOTIFY itemChanged)
    Q_PROPERTY(QStringList results READ results NOTIFY itemChanged)
    Q_PROPERTY(int typedCount READ typedCount NOTIFY typedCountChanged)
    Q_PROPERTY(QString typedText READ typedText NOTIFY typedCountChanged)
    Q_PROPERTY(int visibleResults READ visibleResults NOTIFY visibleResultsChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    // The cursor shows until the whole prompt is typed.
    Q_PROPERTY(bool showsCursor READ showsCursor NOTIFY typedCountChanged)
    // The pill reads "Running" from the last character to the last result.
    Q_PROPERTY(bool showsRunning READ showsRunning NOTIFY stateChanged)
public:
    using QObject::QObject;

    int item() const { return m_item; }
    void setItem(int item);
    QString prompt() const;
    QStringList results() const;
    int typedCount() const { return m_typed; }
    QString typedText() const;
    int visibleResults() const { return m_visible; }
    bool running() const { return m_running; }
    bool showsCursor() const;
    bool showsRunning() const;

    // The card came on screen: the first cycle starts.
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void itemChanged();
    void typedCountChanged();
    void visibleResultsChanged();
    void runningChanged();
    void stateChanged();
    void cycleComplete();

private:
    QCoro::Task<> play(platform::CancellationToken token);
    void setTyped(int count);
    void setVisible(int count);
    void setRunning(bool running);

    int m_item = 0;
    int m_typed = 0;
    int m_visible = 0;
    bool m_running = false;
    bool m_started = false;
    DemoRun m_run;
};

// The Telegram page's chat: the request typed on the phone and sent, the
// bot working, the Mac playing music; then again. With less motion asked
// for, the final picture only.
class TelegramDemo : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString request READ request WRITE setRequest NOTIFY requestChanged)
    Q_PROPERTY(int phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString typed READ typed NOTIFY typedChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
public:
    enum Phase { Idle, Typing, Sent, Working, Found, Playing };
    Q_ENUM(Phase)

    using QObject::QObject;

    QString request() const { return m_request; }
    void setRequest(const QString &request);
    int phase() const { return m_phase; }
    QString typed() const { return m_typed; }
    bool reduceMotion() const { return m_reduceMotion; }

    // The view came on screen: the loop starts (reading the desktop's
    // reduce-motion setting once).
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void requestChanged();
    void phaseChanged();
    void typedChanged();
    void reduceMotionChanged();

private:
    QCoro::Task<> loop(platform::CancellationToken token);
    void setPhase(Phase phase);
    void setTyped(const QString &typed);

    QString m_request;
    Phase m_phase = Idle;
    QString m_typed;
    bool m_reduceMotion = false;
    DemoRun m_run;
};

// The gestures page's card: the trigger key held, the letter traced, the
// key let go and the result shown; then it reports the cycle.
class GestureDemo : public QObject {
    Q_OBJECT
    // The example shown, by id (0-3); a change starts a new cycle.
    Q_PROPERTY(int item READ item WRITE setItem NOTIFY itemChanged)
    // 0 or 1: the view traces the letter towards it (at once with less motion).
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool holding READ holding NOTIFY holdingChanged)
    Q_PROPERTY(bool done READ done NOTIFY doneChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY captionChanged)
public:
    using QObject::QObject;

    int item() const { return m_item; }
    void setItem(int item);
    double progress() const { return m_progress; }
    bool holding() const { return m_holding; }
    bool done() const { return m_done; }
    bool reduceMotion() const { return m_reduceMotion; }
    // "Holding…" while the key is held, "Let go" while the result shows, else "Hold".
    QString caption() const;

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void itemChanged();
    void progressChanged();
    void holdingChanged();
    void doneChanged();
    void reduceMotionChanged();
    void captionChanged();
    void cycleComplete();

private:
    QCoro::Task<> play(platform::CancellationToken token);
    void setProgress(double progress);
    void setHolding(bool holding);
    void setDone(bool done);

    int m_item = 0;
    double m_progress = 0;
    bool m_holding = false;
    bool m_done = false;
    bool m_reduceMotion = false;
    bool m_started = false;
    DemoRun m_run;
};

// The constant examples of the two pages.
namespace OnboardingExamples {
struct Capability {
    int id;
    QString title;
    QString detail;
    QString symbol;
    QString tint; // a Brand colour's name
    QString prompt;
    QStringList results;
};
const QList<Capability> &capabilities();

struct GestureExample {
    int id;
    QString letter;
    QString title;
    QString detail;
    QStringList apps; // bundle identifiers
    QString symbol;
    QString tint;
};
const QList<GestureExample> &gestureExamples();

// The number of user-perceived characters of `text`, and its first `count`.
int characterCount(const QString &text);
QString leadingCharacters(const QString &text, int count);
} // namespace OnboardingExamples

} // namespace tarnbolt
