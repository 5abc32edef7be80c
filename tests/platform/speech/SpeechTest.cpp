#include "platform/audio/AudioInput.h"
#include "platform/modules/LoadableModule.h"
#include "platform/speech/RequestShape.h"
#include "platform/speech/Speech.h"
#include "platform/speech/SpeechDecoder.h"
#include "support/SpeechFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace tarnbolt;
using namespace tarnbolt::platform;

namespace {

using tarnbolt::testing::spokenWave;
using tarnbolt::testing::wordErrors;

QByteArray spoken(const QString &text)
{
    return spokenWave(text);
}

template <typename T>
T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

void await(QCoro::Task<> task)
{
    QCoro::waitFor(std::move(task));
}

QStringList words(const QString &text)
{
    return tarnbolt::testing::recognizerWords(text);
}

// espeak-ng's `text` at 16 kHz with half a second of silence each side.
Samples spokenSamples(const QString &text, const QString &voice = QStringLiteral("en-us"), int wordsPerMinute = 140)
{
    const std::optional<audio::Wave> wave = audio::parseWave(spokenWave(text, voice, wordsPerMinute));
    if (!wave)
        return {};
    return Samples(8000, 0) + audio::resample(wave->samples, wave->sampleRate, kSpeechSampleRate) + Samples(8000, 0);
}

// What `decoder` hears in `sound`, fed in microphone-sized buffers.
QString hear(SpeechDecoder &decoder, const Samples &sound)
{
    if (!decoder.startUtterance())
        return QStringLiteral("<no utterance>");
    for (qsizetype at = 0; at < sound.size(); at += 1024) {
        const qsizetype count = std::min<qsizetype>(1024, sound.size() - at);
        decoder.process(sound.constData() + at, std::size_t(count));
    }
    decoder.endUtterance();
    return decoder.hypothesis();
}

// A decoder of the installed model straight from the speech module, with the
// requests model `requestsLm` mixed in and the cut dictionary beside it used
// when it is not empty.
std::unique_ptr<SpeechDecoder> makeDecoder(const QString &requestsLm, bool allSenones = false)
{
    MakeSpeechDecoder *make = moduleFunction<MakeSpeechDecoder>(kSpeechModule, kSpeechDecoderSymbol);
    if (!make)
        return nullptr;
    const QDir dir(PocketSphinxRecognizer::modelDir());
    const QByteArray hmm = QFile::encodeName(dir.filePath(QStringLiteral("en-us")));
    const QByteArray lm = QFile::encodeName(dir.filePath(QStringLiteral("en-us.lm.bin")));
    const QByteArray dict = QFile::encodeName(dir.filePath(QStringLiteral("cmudict-en-us.dict")));
    const QByteArray requests = QFile::encodeName(requestsLm);
    const QByteArray cut = requestsLm.isEmpty()
                               ? QByteArray()
                               : QFile::encodeName(QFileInfo(requestsLm).dir().filePath(kCutDictionaryFile));
    return std::unique_ptr<SpeechDecoder>(
        make(hmm.constData(), lm.constData(), dict.constData(), requests.constData(), cut.constData(), allSenones));
}

} // namespace

namespace {

Samples tone(double frequency, int rate, double seconds, double amplitude = 16000)
{
    Samples samples;
    const auto count = qsizetype(seconds * rate);
    for (qsizetype i = 0; i < count; ++i)
        samples.append(qint16(std::lround(amplitude * std::sin(2 * M_PI * frequency * double(i) / rate))));
    return samples;
}

// The level in dB of `samples` against a sine of `amplitude`, leaving out the
// first and last 20 ms where the filter starts and stops.
double levelDb(const Samples &samples, int rate, double amplitude = 16000)
{
    const qsizetype skip = rate / 50;
    double sum = 0;
    qsizetype count = 0;
    for (qsizetype i = skip; i + skip < samples.size(); ++i, ++count)
        sum += double(samples[i]) * samples[i];
    const double rms = std::sqrt(sum / double(std::max<qsizetype>(count, 1)));
    return 20 * std::log10(std::max(rms, 1e-3) / (amplitude / std::sqrt(2.0)));
}

} // namespace

// Device rates down to the recogniser's 16 kHz: a sweep of tones above 8 kHz
// (which a plain interpolation folds back into the band) comes out below
// −60 dB, and tones in the speech band pass at their level.
TEST(AudioTest, ResamplingKeepsTheBandAndStopsWhatWouldFoldBack)
{
    for (const int rate : {44100, 48000, 22050, 32000}) {
        SCOPED_TRACE(rate);
        double loudestFold = -200;
        double foldAt = 0;
        for (double f = 8100; f < rate / 2.0; f += 250) {
            const double db = levelDb(audio::resample(tone(f, rate, 0.25), rate, kSpeechSampleRate), kSpeechSampleRate);
            if (db > loudestFold) {
                loudestFold = db;
                foldAt = f;
            }
        }
        EXPECT_LT(loudestFold, -60) << "a tone of " << foldAt << " Hz folds back";

        // A continuous sweep from 8.05 kHz to the device's Nyquist frequency.
        Samples sweep;
        const int count = rate / 2;
        const double f0 = 8050;
        const double f1 = rate / 2.0 - 50;
        for (int i = 0; i < count; ++i) {
            const double t = double(i) / rate;
            const double phase = 2 * M_PI * (f0 * t + (f1 - f0) * t * t / (2 * 0.5));
            sweep.append(qint16(std::lround(16000 * std::sin(phase))));
        }
        EXPECT_LT(levelDb(audio::resample(sweep, rate, kSpeechSampleRate), kSpeechSampleRate), -60);

        for (const double f : {100.0, 440.0, 1000.0, 3000.0, 5500.0, 6900.0}) {
            const Samples out = audio::resample(tone(f, rate, 0.25), rate, kSpeechSampleRate);
            EXPECT_NEAR(double(out.size()), 0.25 * kSpeechSampleRate, 1.0);
            EXPECT_NEAR(levelDb(out, kSpeechSampleRate), 0, 0.1) << f << " Hz";
        }
    }
}

// A capture resampled buffer by buffer gives the same sound as the whole
// recording resampled at once: no clicks or lost samples where buffers meet.
TEST(AudioTest, ResamplingAStreamInBuffersMatchesTheWhole)
{
    for (const int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        Samples sound = tone(440, rate, 1.0);
        for (qsizetype i = 0; i < sound.size(); ++i)
            sound[i] = qint16(sound[i] / 2 + (i * 7919 % 2001) - 1000);
        const Samples whole = audio::resample(sound, rate, kSpeechSampleRate);
        audio::Resampler resampler(rate, kSpeechSampleRate);
        Samples streamed;
        const qsizetype sizes[] = {1, 940, 1024, 3, 4410, 2000};
        for (qsizetype at = 0, k = 0; at < sound.size(); at += sizes[k % 6], ++k)
            streamed += resampler.push(sound.mid(at, sizes[k % 6]));
        streamed += resampler.finish();
        // Sums in another order may round one step apart.
        ASSERT_EQ(streamed.size(), whole.size());
        int largest = 0;
        for (qsizetype i = 0; i < whole.size(); ++i)
            largest = std::max(largest, std::abs(int(streamed[i]) - int(whole[i])));
        EXPECT_LE(largest, 1);
    }
}

TEST(AudioTest, WaveFilesResamplingAndLoudness)
{
    if (QStandardPaths::findExecutable("espeak-ng").isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed";
    const std::optional<audio::Wave> wave = audio::parseWave(spoken("hello"));
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->sampleRate, 22050);
    ASSERT_GT(wave->samples.size(), 5000);
    const Samples resampled = audio::resample(wave->samples, 22050, kSpeechSampleRate);
    EXPECT_NEAR(double(resampled.size()), double(wave->samples.size()) * 16000 / 22050, 1.0);
    EXPECT_EQ(audio::resample(wave->samples, 16000, 16000), wave->samples);

    EXPECT_FALSE(audio::parseWave("RIFF....WAVEjunk"));
    EXPECT_FALSE(audio::parseWave({}));

    const auto tone = [](double amplitude) {
        Samples samples;
        for (int i = 0; i < 1024; ++i)
            samples.append(qint16(std::lround(32767 * amplitude * std::sin(i * 0.1))));
        return samples;
    };
    EXPECT_EQ(audio::loudness({}), 0);
    EXPECT_EQ(audio::loudness(Samples(1024, 0)), 0);
    EXPECT_EQ(audio::loudness(tone(0.9)), 1);
    // −38 dB RMS is the loudness threshold of 0.3.
    EXPECT_NEAR(audio::loudness(tone(std::pow(10, -38.0 / 20) * std::sqrt(2.0))), 0.3, 0.01);
}

TEST(SpeechTest, PocketSphinxTranscribesSpokenWordsAndNotSilence)
{
    if (QStandardPaths::findExecutable("espeak-ng").isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed";
    PocketSphinxRecognizer recognizer;

    // A fixed phrase, fed as a microphone would, in 1024-frame buffers.
    std::unique_ptr<Transcription> transcription = await(recognizer.make({"Tarnbolt"}));
    ASSERT_TRUE(transcription) << "no model in " << PocketSphinxRecognizer::modelDir().toStdString();
    QStringList reports;
    transcription->onText = [&](const QString &text) { reports.append(text); };
    const std::optional<audio::Wave> wave = audio::parseWave(spoken("what is the weather today"));
    ASSERT_TRUE(wave);
    Samples sound = Samples(8000, 0) + audio::resample(wave->samples, wave->sampleRate, kSpeechSampleRate)
                    + Samples(16000, 0);
    for (qsizetype at = 0; at < sound.size(); at += 1024)
        transcription->append(sound.mid(at, 1024));
    await(transcription->finish());
    ASSERT_FALSE(reports.isEmpty());
    const QStringList heard = words(reports.last());
    EXPECT_TRUE(heard.contains("what") && heard.contains("is")) << reports.last().toStdString();
    for (qsizetype i = 1; i < reports.size(); ++i)
        EXPECT_NE(reports[i], reports[i - 1]) << "each report differs from the one before";

    // The decoder is reused: a second session of silence hears nothing.
    std::unique_ptr<Transcription> quiet = await(recognizer.make({}));
    ASSERT_TRUE(quiet);
    QStringList nothing;
    quiet->onText = [&](const QString &text) { nothing.append(text); };
    for (int i = 0; i < 20; ++i)
        quiet->append(Samples(1024, 0));
    await(quiet->finish());
    EXPECT_TRUE(nothing.isEmpty()) << nothing.join("|").toStdString();

    // A cancelled session reports nothing more, and the next one still works.
    std::unique_ptr<Transcription> dropped = await(recognizer.make({}));
    ASSERT_TRUE(dropped);
    QStringList late;
    dropped->onText = [&](const QString &text) { late.append(text); };
    for (qsizetype at = 0; at < sound.size(); at += 1024)
        dropped->append(sound.mid(at, 1024));
    dropped->cancel();
    dropped.reset();
    QTest::qWait(200);
    EXPECT_TRUE(late.isEmpty());
    EXPECT_TRUE(await(recognizer.make({})));
}

TEST(SpeechTest, AMissingModelMeansNoRecognition)
{
    qputenv("TARNBOLT_SPEECH_MODEL_DIR", "/nonexistent/model");
    PocketSphinxRecognizer recognizer;
    EXPECT_FALSE(await(recognizer.make({})));
    qunsetenv("TARNBOLT_SPEECH_MODEL_DIR");
}

// The language model of assistant requests is built with the program from the
// texts it ships, loads beside the general model, and hears shipped requests
// better than the general model alone does (same recordings, same decoder).
TEST(SpeechTest, TheRequestsModelHearsShippedRequestsBetter)
{
    if (QStandardPaths::findExecutable("espeak-ng").isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed";
    const QString requestsLm = PocketSphinxRecognizer::requestsModelPath();
    ASSERT_TRUE(QFile::exists(requestsLm)) << requestsLm.toStdString();
    std::unique_ptr<SpeechDecoder> general = makeDecoder({});
    std::unique_ptr<SpeechDecoder> mixed = makeDecoder(requestsLm);
    ASSERT_TRUE(general && mixed);

    // Examples the command bar and the suggestions show.
    const QStringList shipped{"clean up my desktop into smart folders", "show my battery health",
                              "lock my screen"};
    int generalErrors = 0;
    int mixedErrors = 0;
    for (const QString &request : shipped) {
        const Samples sound = spokenSamples(request);
        ASSERT_FALSE(sound.isEmpty());
        const QString byGeneral = hear(*general, sound);
        const QString byMixed = hear(*mixed, sound);
        generalErrors += wordErrors(words(request), words(byGeneral));
        mixedErrors += wordErrors(words(request), words(byMixed));
        std::printf("%s: general \"%s\", mixed \"%s\"\n", qPrintable(request), qPrintable(byGeneral),
                    qPrintable(byMixed));
    }
    EXPECT_LT(mixedErrors, generalErrors);

    // The last utterance decoded again with one model alone: the requests
    // model knows the shipped request; the mixed search is back for the
    // next utterance, which hears the same words as before.
    const Samples last = spokenSamples(shipped.last());
    mixed->keepSound(true);
    general->keepSound(true);
    const QString before = hear(*mixed, last);
    EXPECT_EQ(mixed->decodeAgain(SpeechDecoder::Recheck::Requests), shipped.last());
    EXPECT_FALSE(mixed->decodeAgain(SpeechDecoder::Recheck::General).isEmpty());
    EXPECT_EQ(hear(*mixed, last), before);
    EXPECT_TRUE(general->decodeAgain(SpeechDecoder::Recheck::Requests).isEmpty()) << "no requests model";
    EXPECT_TRUE(makeDecoder({})->decodeAgain(SpeechDecoder::Recheck::General).isEmpty()) << "no utterance yet";

    // Without the file the decoder still comes up, with the general model alone.
    EXPECT_TRUE(makeDecoder(QStringLiteral("/nonexistent/requests.lm.bin")));
}

// Each word of an utterance scored against a free phone loop over the same
// frames: every word gets a score on the word search's own scale (a word
// said plainly near the loop's, not a thousand times off), the search and
// the cepstral mean are the program's again afterwards (the next utterance
// is heard as a decoder that never scored hears it), and with no sound kept
// nothing is scored.
TEST(SpeechTest, WordsAreScoredAgainstAPhoneLoop)
{
    if (QStandardPaths::findExecutable("espeak-ng").isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed";
    const QString requestsLm = PocketSphinxRecognizer::requestsModelPath();
    std::unique_ptr<SpeechDecoder> scoring = makeDecoder(requestsLm, true);
    std::unique_ptr<SpeechDecoder> plain = makeDecoder(requestsLm, true);
    ASSERT_TRUE(scoring && plain);
    scoring->keepSound(true);
    const Samples first = spokenSamples(QStringLiteral("lock my screen"));
    const Samples second = spokenSamples(QStringLiteral("show my battery health"));

    const QString heard = hear(*scoring, first);
    QList<SpeechDecoder::Word> scored = scoring->words();
    ASSERT_FALSE(scored.isEmpty()) << heard.toStdString();
    scoring->againstPhoneLoop(scored);
    double weighed = 0;
    int frames = 0;
    for (const SpeechDecoder::Word &word : scored) {
        if (word.filler)
            continue;
        EXPECT_TRUE(std::isfinite(word.phoneLoop)) << word.text.toStdString();
        EXPECT_GT(word.frames, 0) << word.text.toStdString();
        weighed += word.phoneLoop * word.frames;
        frames += word.frames;
    }
    ASSERT_GT(frames, 0);
    EXPECT_LT(std::abs(weighed / frames), 2.0) << heard.toStdString() << ": " << weighed / frames << " per frame";

    hear(*plain, first);
    EXPECT_EQ(hear(*scoring, second), hear(*plain, second));
    const QList<SpeechDecoder::Word> after = scoring->words();
    const QList<SpeechDecoder::Word> expected = plain->words();
    ASSERT_EQ(after.size(), expected.size());
    for (qsizetype i = 0; i < after.size(); ++i)
        EXPECT_NEAR(after[i].posterior, expected[i].posterior, 1e-9) << after[i].text.toStdString();

    QList<SpeechDecoder::Word> unkept = plain->words();
    plain->againstPhoneLoop(unkept);
    for (const SpeechDecoder::Word &word : unkept)
        EXPECT_TRUE(std::isnan(word.phoneLoop)) << word.text.toStdString();
}

// What tells a silence the decoder chose from one that holds sound: the
// frames within a given distance of the utterance's loudest; and a sure
// utterance has words, each likely enough (short common words a lower bar,
// words outside the requests model and the hints a higher one), and no
// sound without words.
TEST(SpeechTest, SoundTakenForSilenceMakesTheRecogniserUnsure)
{
    // 0.5 s of silence, 0.3 s loud, 0.2 s at -20 dB, 0.5 s of hiss at -40 dB (10 ms frames).
    Samples sound(8000, 0);
    sound += Samples(4800, 10000);
    sound += Samples(3200, 1000);
    sound += Samples(8000, 100);
    FrameLevels levels;
    for (qsizetype at = 0; at < sound.size(); at += 1000) // buffers that split frames
        levels.add(sound.constData() + at, std::size_t(std::min<qsizetype>(1000, sound.size() - at)));
    const struct {
        int first, last;
        double belowPeakDb;
        int loud;
    } cases[] = {
        {0, 49, 30, 0},    {50, 79, 30, 30},    {0, 149, 30, 50}, {0, 149, 10, 30},
        {0, 149, 50, 100}, {140, 500, 50, 10}, {-5, 4, 30, 0},   {200, 300, 30, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(levels.loudFrames(c.first, c.last, c.belowPeakDb), c.loud) << c.first << "-" << c.last;
    // Above the noise: digital silence says nothing of it, so the quietest
    // tenth of the rest (the hiss) sets it.
    EXPECT_EQ(levels.loudFrames(0, 149, 50, 10), 50);
    levels.clear();
    EXPECT_EQ(levels.loudFrames(0, 149, 30), 0);
    Samples noisy(8000, 300); // 0.5 s of noise alone, then the same as above over it
    for (qsizetype i = 8000; i < sound.size(); ++i)
        noisy.append(qint16(std::max(300, int(sound[i]))));
    for (qsizetype at = 0; at < noisy.size(); at += 1000)
        levels.add(noisy.constData() + at, std::size_t(std::min<qsizetype>(1000, noisy.size() - at)));
    EXPECT_EQ(levels.loudFrames(0, 149, 40), 150) << "the noise is within 40 dB of the loudest";
    EXPECT_EQ(levels.loudFrames(0, 149, 40, 10), 50) << "only the loud and -20 dB stretches are over the noise";
    levels.add(Samples(16000, 0).constData(), 16000); // a second of digital silence changes nothing
    EXPECT_EQ(levels.loudFrames(0, 249, 40, 10), 50);
    levels.clear();

    using Word = SpeechDecoder::Word;
    // A path holding 0.05 of the lattice: sure enough, not strong.
    const struct {
        const char *name;
        QList<Word> words;
        double path;
        bool sure;
    } utterances[] = {
        {"likely expected words", {{"empty", 0.99, true}, {"the", 0.7, true}, {"trash", 0.98, true}}, 0.05, true},
        {"no words", {}, 0.5, false},
        {"a weak word", {{"empty", 0.95, true}, {"the", 0.9, true}, {"trash", 0.99, true}}, 0.05, false},
        {"a faint short word", {{"empty", 1.0, true}, {"the", 0.55, true}, {"trash", 1.0, true}}, 0.05, true},
        {"a short word too faint", {{"empty", 1.0, true}, {"the", 0.35, true}, {"trash", 1.0, true}}, 0.05, false},
        {"an unexpected word, likely", {{"empty", 0.99, true}, {"thrash", 0.98, false}}, 0.05, true},
        {"an unexpected word, not likely enough", {{"empty", 0.99, true}, {"thrash", 0.9, false}}, 0.05, false},
        {"short common words alone", {{"to", 0.9, true}, {"the", 0.9, true}}, 0.05, false},
        {"a lone sound outside the requests", {{"ah", 1.0, false}}, 0.47, false},
        {"an unexpected short word needs the higher bar", {{"open", 0.99, true}, {"am", 0.6, false}}, 0.05, false},
        {"sound without words", {{"[SPEECH]", 0, false, true}, {"the", 0.9, true}, {"trash", 0.95, true}}, 0.05, false},
        {"a likely noise filler", {{"[NOISE]", 0.9, false, true}, {"lock", 0.9, true}, {"screen", 0.95, true}}, 0.05, false},
        {"likely words on a path holding too little", {{"empty", 0.99, true}, {"the", 0.7, true}, {"trash", 0.98, true}}, 0.02, false},
        {"every word just over its bar, the mean under", {{"close", 0.97, true}, {"the", 0.42, true}, {"windows", 0.97, true}}, 0.05, false},
    };
    for (const auto &u : utterances)
        EXPECT_EQ(isSure(u.words, u.path), u.sure) << u.name;
    // A faint short word among many sure ones passes only on a strong path.
    const QList<Word> longRequest{{"show", 1.0, true},     {"me", 1.0, true},       {"the", 0.25, true},
                                  {"biggest", 1.0, false}, {"files", 1.0, true},    {"on", 1.0, true},
                                  {"this", 1.0, true},     {"computer", 1.0, true}};
    EXPECT_TRUE(isSure(longRequest, 0.15));
    EXPECT_FALSE(isSure(longRequest, 0.05));

    // Utterances as the recogniser heard the benchmark's voices (word:
    // posterior, "!" outside the requests model and the hints; the path's
    // share of the lattice): the first ones word for word (those with a
    // word other than the short common ones under 0.97 left as drafts), the
    // others misheard, most with every word or all but one likely (the last two
    // were logged before the path's share was: with 0.1, their words decide).
    const auto heard = [](const char *text) {
        QList<Word> words;
        for (const QString &item : QString::fromLatin1(text).split(QLatin1Char(' '))) {
            const qsizetype colon = item.lastIndexOf(QLatin1Char(':'));
            const QString word = item.left(colon);
            const bool filler = word.startsWith(QLatin1Char('['));
            words.append(Word{word, item.mid(colon + 1).remove(QLatin1Char('!')).toDouble(),
                              !filler && !item.endsWith(QLatin1Char('!')), filler});
        }
        return words;
    };
    const struct {
        const char *words;
        double path;
        bool sure;
    } transcripts[] = {
        {"open:0.99 the:0.53 downloads:1.00 folder:1.00", 0.159, true},
        {"find:0.98 my:0.99 tax:0.84! documents:0.87 from:0.95 last:1.00! year:0.89!", 0.099, false},
        {"show:1.00 me:1.00 the:0.81 biggest:0.80! files:0.97 on:0.99 this:1.00 computer:1.00", 0.111, false},
        {"open:0.99 firefox:0.99", 0.418, true},
        {"open:0.91 the:0.74 calculator:1.00!", 0.220, false},
        {"find:1.00 the:0.92 spreadsheet:0.90! about:0.73! the:0.98 budget:0.85!", 0.147, false},
        {"open:1.00 the:0.99 text:1.00 editor:0.99!", 0.061, true},
        {"open:0.97 the:0.46 downloads:1.00 folder:1.00", 0.192, true},
        {"find:0.98 my:1.00 tax:0.60! documents:1.00 from:1.00 last:1.00! year:0.97!", 0.153, false}, // word for word
        {"what:0.99 time:0.47 is:1.00 it:0.92 in:0.80 tokyo:1.00!", 0.081, false}, // word for word
        {"the:1.00", 0.331, false},
        {"ah:1.00!", 0.467, false},
        {"focus:0.92 on:1.00 desktop:1.00 [SPEECH]:0.00!", 0.083, false},
        {"the:0.90 [SPEECH]:1.00!", 0.231, false},
        {"find:0.99 my:0.99 text:0.55 documents:1.00 from:1.00 last:1.00! year:0.93!", 0.098, false},
        {"move:1.00 over:0.74 pictures:1.00 on:0.83 my:0.99 desktop:0.99 into:0.88 one:0.78 folder:0.91", 0.003, false},
        {"find:0.99 my:0.94 text:0.67 documents:1.00 from:0.91 last:0.98! year:0.82!", 0.086, false},
        {"find:0.98 my:1.00 church:0.60! documents:1.00 from:1.00 last:0.80! year:0.93!", 0.067, false},
        {"move:0.91 on:0.96 the:0.72 pictures:0.89 on:0.93 my:0.98 desktop:1.00 into:1.00 one:0.67 fill:0.84 their:0.81",
         0.019, false},
        {"then:0.58 milk:0.86! and:0.75 bread:1.00! to:0.89 my:1.00 shopping:1.00! list:1.00", 0.023, false},
        {"show:1.00 me:1.00 the:1.00 biggest:1.00! files:1.00 and:0.33 this:0.92 computer:1.00", 0.033, false},
        {"rename:1.00 these:0.74 files:0.74 by:0.73 the:0.99 day:0.99 they:0.99! were:0.77! made:0.70!", 0.091, false},
        {"take:0.81! a:0.64 picture:0.97! of:0.52 the:0.88 hell:0.91! screen:1.00", 0.1, false},
        {"fills:0.81 the:1.00 the:0.97", 0.1, false},
        // Misheard with every word likely: a word dropped or swapped at one
        // end gives them away ("turn the volume down", "sort my photos by
        // year", "mute notifications for one hour", "read this page to me").
        {"for:0.95 volume:1.00 down:0.69", 0.118, false},
        {"sort:0.99 my:1.00 photos:1.00! by:0.92 your:0.98", 0.382, false},
        {"mute:1.00 notifications:1.00 for:0.96 one:0.86 of:0.50", 0.049, false},
        {"read:1.00", 0.434, false},
        // Sound-alikes worded as no request is: a past tense first ("copy
        // this page…"), a plural taking "is" ("…the download is finished").
        {"copied:0.97 this:1.00 page:0.99 into:0.93 my:1.00 notes:0.98", 0.214, false},
        {"tell:1.00 me:1.00 when:0.96 the:0.91 downloads:0.99 is:0.97 finished:0.95!", 0.187, false},
    };
    for (const auto &t : transcripts)
        EXPECT_EQ(isSure(heard(t.words), t.path), t.sure) << t.words;
}

// A request's shape: its first and last words and its length.
TEST(SpeechTest, RequestShape)
{
    const struct {
        const char *words;
        bool shaped;
    } cases[] = {
        {"turn the volume down", true},
        {"zoom in", true},
        {"turn bluetooth on", true},
        {"open firefox", true},
        {"for volume down", false},
        {"the downloads folder", false},
        {"close the photo your", false},
        {"sort my photos by", false},
        {"where the file is", false},
        {"read", false},
        {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(hasRequestShape(QString::fromLatin1(c.words).split(QLatin1Char(' '), Qt::SkipEmptyParts)), c.shaped)
            << c.words;
}

// A request's wording: how it opens, whether its nouns and verbs agree,
// what follows an article. The misheard ones are sound-alikes the
// recogniser was sure of.
TEST(SpeechTest, RequestWording)
{
    const struct {
        const char *words;
        bool worded;
    } cases[] = {
        {"open the downloads folder", true},
        {"tell me when the downloads are finished", true},
        {"what time is it in tokyo", true},
        {"how much free space is left on my disk", true},
        {"is it going to rain tomorrow", true},
        {"can you make the text on the screen bigger", true},
        {"please empty the trash", true},
        {"could you please lock the screen", true},
        {"copy and paste this", true},
        {"lock the screen in five minutes", true},
        {"show me the news", true},
        {"turn bluetooth on", true},
        {"copied this page into my notes", false},
        {"tell me when the downloads is finished", false},
        {"removed old photos", false},
        {"movie old videos", false},
        {"hello the browser", false},
        {"can you copied this page", false},
        {"open and a settings", false},
        {"find this lines about the budget", false},
        {"open a files", false},
        {"show me the for budget", false},
        {"it are raining", false},
        {"lock the screen and five minutes", false},
        {"show removed", false},
        {"open to pictures folder", false},
        {"switch to the terminal", true},
        {"how much free spaces left on my disk", false},
        {"for volume down", false},
        {"what i do your", false},
        {"please", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isWordedAsRequest(QString::fromLatin1(c.words).split(QLatin1Char(' '), Qt::SkipEmptyParts)),
                  c.worded)
            << c.words;
}

// Hint phrases become their words, once each, in lower case.
TEST(SpeechTest, HintPhrasesBecomeWords)
{
    const struct {
        QStringList hints;
        QStringList words;
    } cases[] = {
        {{}, {}},
        {{"Visual Studio Code"}, {"visual", "studio", "code"}},
        {{"fill this form", "Fill THIS"}, {"fill", "this", "form"}},
        {{"Don't Panic", "GNU Image-Manipulation/Program"}, {"don't", "panic", "gnu", "image", "manipulation", "program"}},
        {{"  ", "Tarnbolt"}, {"tarnbolt"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PocketSphinxRecognizer::hintWords(c.hints), c.words) << c.hints.join("|").toStdString();
}

// An application's name the models make unlikely is heard once it is a hint;
// words the dictionary does not know are left out without harm, the same
// hints in another order are the same hints, and without hints the name's
// share is gone again.
TEST(SpeechTest, HintWordsTheDictionaryKnowsAreHeard)
{
    if (QStandardPaths::findExecutable("espeak-ng").isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed";
    std::unique_ptr<SpeechDecoder> decoder = makeDecoder(PocketSphinxRecognizer::requestsModelPath());
    ASSERT_TRUE(decoder);
    const Samples sound = spokenSamples(QStringLiteral("open audacity"));
    const QString without = hear(*decoder, sound);
    EXPECT_FALSE(words(without).contains("audacity")) << without.toStdString();

    decoder->setHints({"xyzzyqq", "tarnbolt", "audacity", "firefox"});
    const QString with = hear(*decoder, sound);
    EXPECT_TRUE(words(with).contains("audacity")) << with.toStdString();
    decoder->setHints({"firefox", "audacity", "tarnbolt", "xyzzyqq"});
    const QString again = hear(*decoder, sound);
    EXPECT_TRUE(words(again).contains("audacity")) << again.toStdString();

    decoder->setHints({});
    const QString cleared = hear(*decoder, sound);
    EXPECT_FALSE(words(cleared).contains("audacity")) << cleared.toStdString();
}
