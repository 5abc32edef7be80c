/*
 * Turns sound into text while the user speaks and into a final result when they stop, with one
 * decoder shared by the recognizer's sessions. make() loads the decoder if needed and starts an
 * utterance; the session it returns feeds sound through append(), and finish() or cancel() ends
 * the utterance. Each of these steps is a task on the engine's single thread, so the order of the
 * queue keeps the decoder's calls in sequence without a lock. Results come back through the
 * application's event loop or an awaited future.
 */
#include "platform/speech/Speech.h"

#include "platform/modules/LoadableModule.h"
#include "platform/speech/SpeechDecoder.h"
#include "util/log/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <atomic>
#include <mutex>

namespace tarnbolt::platform {

namespace {

// Each ended utterance's words with their posterior probabilities ("!" marks
// a word that is neither a word of requests nor a hint), for tuning what the
// recogniser counts as sure: QT_LOGGING_RULES="tarnbolt.speech.words.debug=true".
Q_LOGGING_CATEGORY(wordLog, "tarnbolt.speech.words", QtWarningMsg)

} // namespace

// The decoder (PocketSphinx, in the speech module, loaded on first use) and
// the one thread it runs on. Tasks run in the order they were queued; only
// they touch the decoder.
struct PocketSphinxRecognizer::Engine {
    QThreadPool thread;
    std::unique_ptr<SpeechDecoder> decoder;
    bool loaded = false;      // loading was tried (on the thread)
    bool inUtterance = false; // on the thread only
    QList<SpeechDecoder::Recheck> rechecks; // set before the first utterance

    // With a second thread, a process() task could run beside or ahead of the startUtterance()
    // queued before it.
    Engine() { thread.setMaxThreadCount(1); }
    ~Engine()
    {
        thread.waitForDone();
    }

    // On the thread.
    bool load()
    {
        // A failure is remembered too: later calls find loaded true and decoder null, and return
        // false without looking at the files again.
        if (loaded)
            return decoder != nullptr;
        loaded = true;
        const QDir dir(PocketSphinxRecognizer::modelDir());
        const QByteArray hmm = QFile::encodeName(dir.filePath(QStringLiteral("en-us")));
        const QByteArray lm = QFile::encodeName(dir.filePath(QStringLiteral("en-us.lm.bin")));
        const QByteArray dict = QFile::encodeName(dir.filePath(QStringLiteral("cmudict-en-us.dict")));
        // Only these two files are checked here; the other paths are handed to the module's
        // function as they are.
        if (!QFile::exists(QString::fromLocal8Bit(lm)) || !QFile::exists(QString::fromLocal8Bit(dict)))
            return false;
        MakeSpeechDecoder *make = moduleFunction<MakeSpeechDecoder>(kSpeechModule, kSpeechDecoderSymbol);
        if (!make)
            return false;
        const QString requestsPath = PocketSphinxRecognizer::requestsModelPath();
        const QByteArray requests = QFile::encodeName(requestsPath);
        // The cut dictionary is looked for beside the requests model, so overriding
        // TARNBOLT_SPEECH_REQUESTS_LM moves both.
        const QByteArray cut =
            QFile::encodeName(QFileInfo(requestsPath).dir().filePath(QString::fromLatin1(kCutDictionaryFile)));
        // Whether the phone loop is wanted is passed only here, so rechecks must be set before the
        // first load.
        decoder.reset(make(hmm.constData(), lm.constData(), dict.constData(), requests.constData(), cut.constData(),
                           rechecks.contains(SpeechDecoder::Recheck::PhoneLoop)));
        return decoder != nullptr;
    }
};

QString PocketSphinxRecognizer::modelDir()
{
    // An unset variable and one set to nothing both read as empty, and either gives the default
    // folder.
    const QString overridden = qEnvironmentVariable("TARNBOLT_SPEECH_MODEL_DIR");
    return overridden.isEmpty() ? QString::fromLatin1(kDefaultModelDir) : overridden;
}

QString PocketSphinxRecognizer::requestsModelPath()
{
    const QString overridden = qEnvironmentVariable("TARNBOLT_SPEECH_REQUESTS_LM");
    if (!overridden.isEmpty())
        return overridden;
    return moduleDataPath(kSpeechModule, QString::fromLatin1(kRequestsModelFile));
}

QStringList PocketSphinxRecognizer::hintWords(const QStringList &hints)
{
    // The apostrophe counts as part of a word, and repeats are dropped in order of first
    // appearance: "User's Notes" and "notes, draft" give user's, notes, draft.
    static const QRegularExpression nonWord(QStringLiteral("[^\\w']+"));
    QStringList words;
    for (const QString &phrase : hints) {
        for (const QString &word : phrase.toLower().split(nonWord, Qt::SkipEmptyParts)) {
            if (!words.contains(word))
                words.append(word);
        }
    }
    return words;
}

namespace {

// One utterance on the shared decoder.
class PocketSphinxTranscription final : public Transcription {
public:
    using Engine = PocketSphinxRecognizer::Engine;

    // The utterance is already running by now, as make() starts it before creating the session.
    explicit PocketSphinxTranscription(std::shared_ptr<Engine> engine)
        : m_engine(std::move(engine))
        , m_cancelled(std::make_shared<std::atomic_bool>(false))
    {
    }

    // A session dropped without finish() must still end its utterance, or the decoder would stay
    // in it.
    ~PocketSphinxTranscription() override { cancel(); }

    void append(const Samples &samples) override
    {
        // The task may run after this session is gone, so it holds its own references and a copy
        // of the samples. The decoder thread only carries self along; the callback posted to qApp
        // is what tests it.
        QPointer<PocketSphinxTranscription> self(this);
        std::shared_ptr<Engine> engine = m_engine;
        std::shared_ptr<std::atomic_bool> cancelled = m_cancelled;
        const Samples copy = samples;
        QThreadPool *thread = &m_engine->thread;
        // A partial hypothesis costs a search of the lattice so far; one
        // every 0.4 s of sound is often enough for the words shown while
        // speaking, and the last one comes with finish().
        m_sinceHypothesis += samples.size();
        // The excess is not carried over: with a threshold of 6400 and chunks of 5000, the second
        // chunk reaches 10000, asks, and the count restarts at 0.
        const bool askHypothesis = m_sinceHypothesis >= kSamplesPerHypothesis;
        if (askHypothesis)
            m_sinceHypothesis = 0;
        thread->start([self, engine, cancelled, copy, askHypothesis] {
            // Tested when the task runs, not when it is queued, so cancel() also skips sound still
            // waiting, and sound queued after finish() is dropped.
            if (*cancelled || !engine->inUtterance)
                return;
            engine->decoder->process(copy.constData(), std::size_t(copy.size()));
            if (!askHypothesis)
                return;
            const QString text = engine->decoder->hypothesis();
            // report() changes m_reported and calls onText, so it is left to the application's
            // thread instead of running on the decoder's.
            QMetaObject::invokeMethod(
                qApp, [self, text] {
                    if (self)
                        self->report(text);
                },
                Qt::QueuedConnection);
        });
    }

    QCoro::Task<> finish() override
    {
        std::shared_ptr<Engine> engine = m_engine;
        std::shared_ptr<std::atomic_bool> cancelled = m_cancelled;
        struct Ended {
            QString text;
            bool sure = false;
            QList<SpeechDecoder::Word> words;
            double path = 0;
            QStringList rechecked;
        };
        // Queued behind the append() tasks already made, so their sound is processed before the
        // utterance ends.
        QFuture<Ended> ended = QtConcurrent::run(&engine->thread, [engine, cancelled] {
            if (!engine->inUtterance)
                return Ended{};
            // Ended before the cancelled test, so that a cancelled session also leaves the decoder
            // ready for the next one.
            engine->decoder->endUtterance();
            engine->inUtterance = false;
            if (*cancelled)
                return Ended{};
            const QList<SpeechDecoder::Word> words = engine->decoder->words();
            const double path = engine->decoder->pathPosterior();
            if (wordLog().isDebugEnabled()) {
                QStringList shown;
                for (const SpeechDecoder::Word &word : words)
                    shown.append(QStringLiteral("%1:%2%3")
                                     .arg(word.text)
                                     .arg(word.posterior, 0, 'f', 2)
                                     .arg(word.expected ? "" : "!"));
                qCDebug(wordLog).noquote() << QStringLiteral("heard") << shown.join(QLatin1Char(' '))
                                           << QStringLiteral("path %1").arg(path, 0, 'f', 3);
            }
            // The text and sure are settled here, before any recheck, and the loop below does not
            // write to them.
            Ended end{engine->decoder->hypothesis(), isSure(words, path), words, path, {}};
            for (const SpeechDecoder::Recheck model : engine->rechecks) {
                // The phone loop adds no entry to rechecked, so positions there need not match
                // those in engine->rechecks.
                if (model == SpeechDecoder::Recheck::PhoneLoop)
                    engine->decoder->againstPhoneLoop(end.words);
                else
                    end.rechecked.append(engine->decoder->decodeAgain(model));
            }
            return end;
        });
        const Ended end = co_await ended;
        // Stored before report(), so that onText can already read them. A final text equal to the
        // last partial one brings no further onText.
        sure = end.sure;
        rechecked = end.rechecked;
        words = end.words;
        pathPosterior = end.path;
        report(end.text);
    }

    void cancel() override
    {
        // A repeated call, such as the destructor's after an explicit cancel(), queues nothing.
        if (*m_cancelled)
            return;
        *m_cancelled = true;
        std::shared_ptr<Engine> engine = m_engine;
        // The decoder may be busy, so ending the utterance has to wait its turn on the thread.
        // Waiting append() tasks see the flag and return at once.
        engine->thread.start([engine] {
            if (engine->inUtterance) {
                engine->decoder->endUtterance();
                engine->inUtterance = false;
            }
        });
    }

private:
    void report(const QString &text)
    {
        // Hypotheses "open", "open", "open files" give two calls of onText, not three.
        if (*m_cancelled || text.isEmpty() || text == m_reported)
            return;
        m_reported = text;
        if (onText)
            onText(text);
    }

    // Keeps the engine alive for the session even if the recognizer is destroyed first.
    std::shared_ptr<Engine> m_engine;
    static constexpr qsizetype kSamplesPerHypothesis = kSpeechSampleRate * 2 / 5;

    std::shared_ptr<std::atomic_bool> m_cancelled;
    QString m_reported;
    qsizetype m_sinceHypothesis = 0;
};

} // namespace

PocketSphinxRecognizer::PocketSphinxRecognizer()
    : m_engine(std::make_shared<Engine>())
{
}

PocketSphinxRecognizer::~PocketSphinxRecognizer() = default;

// Writes without a lock a list that tasks read on the decoder thread, so call it before the first
// make().
void PocketSphinxRecognizer::setRechecks(QList<SpeechDecoder::Recheck> models)
{
    m_engine->rechecks = std::move(models);
}

QCoro::Task<std::unique_ptr<Transcription>> PocketSphinxRecognizer::make(QStringList hints)
{
    // The hints' words (those the dictionary knows) get a share of the
    // language model's probability for this and later sessions.
    std::shared_ptr<Engine> engine = m_engine;
    const QStringList words = hintWords(hints);
    QFuture<bool> started = QtConcurrent::run(&engine->thread, [engine, words] {
        if (!engine->load())
            return false;
        engine->decoder->setHints(words);
        engine->decoder->keepSound(!engine->rechecks.isEmpty());
        // The decoder is shared, so an utterance left open by an earlier session is closed before
        // a new one starts.
        if (engine->inUtterance)
            engine->decoder->endUtterance();
        engine->inUtterance = engine->decoder->startUtterance();
        return engine->inUtterance;
    });
    // From here on only locals and static functions are used, not the recognizer's own members.
    const bool ready = co_await started;
    // A failed load and a failed startUtterance() both end here, and the caller gets a null
    // pointer.
    if (!ready) {
        logLine(QStringLiteral("Speech recognition is not available: no usable model in %1.").arg(modelDir()));
        co_return std::unique_ptr<Transcription>{};
    }
    co_return std::make_unique<PocketSphinxTranscription>(engine);
}

} // namespace tarnbolt::platform
