// The speech module: PocketSphinx's decoder behind SpeechDecoder.

#include "platform/speech/SpeechDecoder.h"

#include <QFile>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <pocketsphinx.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/feat.h>

namespace tarnbolt::platform {

namespace {

// How the language models are mixed: the probability of a word after its
// history is the weighted sum of each model's. The general model keeps most
// of the weight, so requests unlike anything the program ships are still
// heard; the requests model lifts the words and phrases of assistant
// requests; the hints model spreads its share evenly over the hint words.
constexpr float kGeneralWeight = 0.5f;
constexpr float kRequestsWeight = 0.5f;
constexpr float kHintsWeight = 0.04f; // taken from the two above in proportion

constexpr const char *kSearch = "requests";
constexpr const char *kPhoneLoopSearch = "phone-loop";
// The phone loop's segments give their acoustic scores in the senones' own
// scale, 2^10 times coarser than the word search's segments (the library
// shifts senone scores by 10 bits and the word search shifts them back).
constexpr double kPhoneLoopScoreScale = 1024;

// Speech the words leave out: the decoder sometimes puts a whole spoken
// word into a silence ("empty the trash" heard as "the"). A silence holding
// at least kMissedSpeechFrames frames (10 ms each) within kSoundBelowPeakDb
// of the utterance's loudest frame and kSoundAboveNoiseDb over its noise
// holds sound, not a pause: in a noisy room the pauses hold the room's
// noise, 20 dB or so under the speech, and are pauses all the same.
constexpr double kSoundBelowPeakDb = 30;
constexpr double kSoundAboveNoiseDb = 10;
constexpr int kMissedSpeechFrames = 15;

class PocketSphinxDecoder final : public SpeechDecoder {
public:
    bool init(const char *hmm, const char *lm, const char *dict, const char *requestsLm, const char *cutDict,
              bool allSenones)
    {
        // No -lm: the search is set up below, from the mixed models.
        m_fullDictionary = QFile::decodeName(dict);
        const bool cut = cutDict && *cutDict && QFile::exists(QFile::decodeName(cutDict));
        m_config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm, "-dict", cut ? cutDict : dict, "-logfn",
                               "/dev/null", "-compallsen", allSenones ? "yes" : "no",
                               "-allphone_ci", "yes", nullptr);
        if (!m_config)
            return false;
        m_decoder = ps_init(m_config);
        if (!m_decoder)
            return false;
        logmath_t *lmath = ps_get_logmath(m_decoder);
        m_general = ngram_model_read(m_config, lm, NGRAM_AUTO, lmath);
        if (!m_general)
            return false;
        if (requestsLm && *requestsLm && QFile::exists(QString::fromLocal8Bit(requestsLm)))
            m_requests = ngram_model_read(m_config, requestsLm, NGRAM_AUTO, lmath);
        return useModels(nullptr);
    }

    ~PocketSphinxDecoder() override
    {
        if (m_decoder)
            ps_free(m_decoder);
        for (ngram_model_t *model : {m_general, m_requests, m_hints}) {
            if (model)
                ngram_model_free(model);
        }
        if (m_config)
            cmd_ln_free_r(m_config);
    }

    // Each utterance is a stream of its own: the front end's estimate of
    // the room's noise (which it subtracts, and by which it tells speech
    // from silence) starts again from the utterance's first sound instead
    // of the last one's. The estimate rises slowly (about 2 s) and falls at
    // once, so a stretch of digital silence (a device starting up, a pause
    // after the last utterance) left it at nothing and the room's noise was
    // taken for speech for the first seconds; that digital silence at the
    // start is left out for the same reason.
    bool startUtterance() override
    {
        m_levels.clear();
        m_sound.clear();
        m_scores.clear();
        m_soundStarted = false;
        ps_start_stream(m_decoder);
        const bool started = ps_start_utt(m_decoder) == 0;
        if (m_keepSound)
            m_meanAtStart = cepstralMean();
        return started;
    }
    void process(const qint16 *samples, std::size_t count) override
    {
        if (!m_soundStarted) {
            const qint16 *sound = std::find_if(samples, samples + count, [](qint16 sample) { return sample != 0; });
            count -= std::size_t(sound - samples);
            samples = sound;
            m_soundStarted = count > 0;
            if (!m_soundStarted)
                return;
        }
        m_levels.add(samples, count);
        if (m_keepSound)
            m_sound.insert(m_sound.end(), samples, samples + count);
        ps_process_raw(m_decoder, samples, count, FALSE, FALSE);
    }
    void endUtterance() override { ps_end_utt(m_decoder); }
    QString hypothesis() override
    {
        int32 score = 0;
        const char *text = ps_get_hyp(m_decoder, &score);
        return text ? QString::fromUtf8(text).simplified() : QString();
    }

    QList<Word> words() override
    {
        QList<Word> found;
        m_scores.clear();
        logmath_t *lmath = ps_get_logmath(m_decoder);
        // The search (ps_seg_iter) fills in the lattice's posteriors.
        ps_seg_t *segments = ps_seg_iter(m_decoder);
        const std::vector<Stretch> stretches = wordStretches(lmath);
        // The decoder counts frames on from earlier utterances.
        int firstFrame = -1;
        for (ps_seg_t *seg = segments; seg; seg = ps_seg_next(seg)) {
            QString text = QString::fromUtf8(ps_seg_word(seg));
            if (firstFrame < 0) {
                int last = 0;
                ps_seg_frames(seg, &firstFrame, &last);
            }
            // Silences (<s>, <sil>) are no words unless they hold speech;
            // "word(2)" is the dictionary's second pronunciation of "word".
            if (text.startsWith(QLatin1Char('<'))) {
                int first = 0;
                int last = 0;
                ps_seg_frames(seg, &first, &last);
                const int loud = m_levels.loudFrames(first - firstFrame, last - firstFrame, kSoundBelowPeakDb,
                                                        kSoundAboveNoiseDb);
                if (loud >= kMissedSpeechFrames) {
                    found.append(Word{QStringLiteral("[SPEECH]"), 0, false, true});
                    m_scores.push_back(Score{});
                }
                continue;
            }
            if (text.isEmpty())
                continue;
            if (const qsizetype variant = text.indexOf(QLatin1Char('(')); variant > 0)
                text.truncate(variant);
            int32 acoustic = 0;
            int32 language = 0;
            int32 backoff = 0;
            const double own = logmath_exp(lmath, ps_seg_prob(seg, &acoustic, &language, &backoff));
            int start = 0;
            int end = 0;
            ps_seg_frames(seg, &start, &end);
            // Noise and speech without words ([NOISE], [SPEECH]) are kept:
            // something was heard that the text leaves out.
            const bool filler = text.startsWith(QLatin1Char('['));
            const double posterior = filler ? own : std::max(own, saidAt(stretches, text.toUtf8(), (start + end) / 2));
            found.append(Word{text, std::min(1.0, posterior), !filler && isExpected(text), filler});
            found.back().frames = end - start + 1;
            m_scores.push_back(Score{start - firstFrame, end - firstFrame, logmath_log_to_ln(lmath, acoustic), true});
        }
        return found;
    }

    double pathPosterior() override
    {
        return std::min(1.0, logmath_exp(ps_get_logmath(m_decoder), ps_get_prob(m_decoder)));
    }

    void setHints(const QStringList &words) override
    {
        QStringList known;
        QSet<QString> seen;
        QSet<QString> missing;
        for (const QString &word : words) {
            const QString lower = word.toLower();
            if (lower.isEmpty() || lower.startsWith(QLatin1Char('<')) || seen.contains(lower)
                || m_notInDictionary.contains(lower))
                continue;
            seen.insert(lower);
            char *phones = ps_lookup_word(m_decoder, lower.toUtf8().constData());
            if (phones) {
                std::free(phones);
                known.append(lower);
            } else {
                missing.insert(lower);
            }
        }
        // Words the cut dictionary left out come from the whole one, with its
        // first pronunciation; words neither knows are left out.
        if (!missing.isEmpty()) {
            for (const auto &[word, phones] : pronunciations(missing)) {
                missing.remove(QString::fromUtf8(word));
                if (ps_add_word(m_decoder, word.constData(), phones.constData(), FALSE) >= 0)
                    known.append(QString::fromUtf8(word));
            }
            // Not looked for again: each look reads the whole dictionary
            // before the session can start listening.
            m_notInDictionary.unite(missing);
        }
        known.sort();
        if (known == m_hintWords)
            return;
        m_hintWords = known;
        ++m_hintsChanges;
        if (m_hints) {
            ngram_model_free(m_hints);
            m_hints = nullptr;
        }
        if (!known.isEmpty())
            m_hints = readHintsModel(known);
        useModels(m_hints);
    }

    void keepSound(bool keep) override
    {
        m_keepSound = keep;
        if (!keep)
            m_sound = {};
    }

    QString decodeAgain(Recheck which) override
    {
        ngram_model_t *model = which == Recheck::General ? m_general : m_requests;
        const char *name = which == Recheck::General   ? "general-alone"
                           : which == Recheck::Requests ? "requests-alone"
                                                        : kSearch;
        if ((!model && which != Recheck::Mixed) || m_sound.empty())
            return {};
        // A search made before hint words were added to the dictionary
        // does not know them: made again.
        const int index = which == Recheck::General ? 0 : 1;
        if (which != Recheck::Mixed && m_recheckMadeAt[index] != m_hintsChanges + 1) {
            if (ps_set_lm(m_decoder, name, model) != 0)
                return {};
            m_recheckMadeAt[index] = m_hintsChanges + 1;
        }
        if (ps_set_search(m_decoder, name) != 0)
            return {};
        ps_start_stream(m_decoder);
        QString text;
        if (ps_start_utt(m_decoder) == 0) {
            ps_process_raw(m_decoder, m_sound.data(), m_sound.size(), FALSE, FALSE);
            ps_end_utt(m_decoder);
            int32 score = 0;
            const char *hyp = ps_get_hyp(m_decoder, &score);
            text = hyp ? QString::fromUtf8(hyp).simplified() : QString();
        }
        ps_set_search(m_decoder, kSearch);
        return text;
    }

    void againstPhoneLoop(QList<Word> &words) override
    {
        for (Word &word : words)
            word.phoneLoop = std::nan("");
        if (m_sound.empty() || m_scores.size() != std::size_t(words.size()))
            return;
        // Context-independent phones (-allphone_ci): a loop of every
        // triphone took 3 to 5 times the first decode.
        if (!m_phoneLoopMade) {
            if (ps_set_allphone(m_decoder, kPhoneLoopSearch, nullptr) != 0)
                return;
            m_phoneLoopMade = true;
        }
        if (ps_set_search(m_decoder, kPhoneLoopSearch) != 0)
            return;
        // The same features as the first decode: from the mean it started
        // with; the mean it left is put back after.
        const Mean after = cepstralMean();
        setCepstralMean(m_meanAtStart);
        ps_start_stream(m_decoder);
        std::vector<Score> phones;
        if (ps_start_utt(m_decoder) == 0) {
            ps_process_raw(m_decoder, m_sound.data(), m_sound.size(), FALSE, FALSE);
            ps_end_utt(m_decoder);
            logmath_t *lmath = ps_get_logmath(m_decoder);
            int firstFrame = -1;
            for (ps_seg_t *seg = ps_seg_iter(m_decoder); seg; seg = ps_seg_next(seg)) {
                int start = 0;
                int end = 0;
                ps_seg_frames(seg, &start, &end);
                if (firstFrame < 0)
                    firstFrame = start;
                int32 acoustic = 0;
                int32 language = 0;
                int32 backoff = 0;
                ps_seg_prob(seg, &acoustic, &language, &backoff);
                phones.push_back(Score{start - firstFrame, end - firstFrame,
                                       logmath_log_to_ln(lmath, acoustic) * kPhoneLoopScoreScale, true});
            }
        }
        setCepstralMean(after);
        ps_set_search(m_decoder, kSearch);
        // Each phone's score spread evenly over its frames.
        for (qsizetype i = 0; i < words.size(); ++i) {
            const Score &word = m_scores[std::size_t(i)];
            if (!word.scored || word.last < word.first || phones.empty())
                continue;
            double loop = 0;
            for (const Score &phone : phones) {
                const int overlap = std::min(word.last, phone.last) - std::max(word.first, phone.first) + 1;
                if (overlap > 0)
                    loop += phone.acoustic * overlap / double(phone.last - phone.first + 1);
            }
            words[i].phoneLoop = (word.acoustic - loop) / double(word.last - word.first + 1);
        }
    }

private:
    // A stretch of the utterance's frames (from its first) and its acoustic
    // score (natural log).
    struct Score {
        int first = 0;
        int last = -1;
        double acoustic = 0;
        bool scored = false; // a silence that held sound is not
    };
    // The front end's live cepstral mean: what it subtracts from each frame.
    struct Mean {
        std::vector<mfcc_t> mean;
        std::vector<mfcc_t> sum;
        int32 frames = 0;
    };
    Mean cepstralMean() const
    {
        Mean kept;
        const cmn_t *cmn = ps_get_feat(m_decoder)->cmn_struct;
        if (!cmn)
            return kept;
        kept.mean.assign(cmn->cmn_mean, cmn->cmn_mean + cmn->veclen);
        kept.sum.assign(cmn->sum, cmn->sum + cmn->veclen);
        kept.frames = cmn->nframe;
        return kept;
    }
    void setCepstralMean(const Mean &kept)
    {
        cmn_t *cmn = ps_get_feat(m_decoder)->cmn_struct;
        if (!cmn || kept.mean.size() != std::size_t(cmn->veclen))
            return;
        std::copy(kept.mean.begin(), kept.mean.end(), cmn->cmn_mean);
        std::copy(kept.sum.begin(), kept.sum.end(), cmn->sum);
        cmn->nframe = kept.frames;
    }

    // A word the lattice holds from one frame to another, with the
    // posterior probability of the paths through it.
    struct Stretch {
        QByteArray word; // the base word: pronunciations are one word
        int start = 0;
        int end = 0; // its last frame
        double posterior = 0;
    };

    // Every link of the utterance's lattice as a stretch of its word.
    std::vector<Stretch> wordStretches(logmath_t *lmath) const
    {
        std::vector<Stretch> stretches;
        ps_lattice_t *dag = ps_get_lattice(m_decoder);
        if (!dag)
            return stretches;
        for (ps_latnode_iter_t *node = ps_latnode_iter(dag); node; node = ps_latnode_iter_next(node)) {
            ps_latnode_t *n = ps_latnode_iter_node(node);
            const QByteArray word(ps_latnode_baseword(dag, n));
            if (word.isEmpty() || word.startsWith('<') || word.startsWith('['))
                continue;
            for (ps_latlink_iter_t *exit = ps_latnode_exits(n); exit; exit = ps_latlink_iter_next(exit)) {
                ps_latlink_t *link = ps_latlink_iter_link(exit);
                int16 start = 0;
                const int end = ps_latlink_times(link, &start);
                stretches.push_back(Stretch{word, start, end, logmath_exp(lmath, ps_latlink_prob(dag, link, nullptr))});
            }
        }
        return stretches;
    }

    // How likely it is that `word` was being said at `frame`: the lattice
    // splits a word's probability between its pronunciations ("the" and
    // "the(2)") and the slightly different times it may start and end, so
    // the best path's own link holds only a share of it; every path passes
    // through exactly one link at each frame, so the links of the word that
    // span the frame add up to it.
    static double saidAt(const std::vector<Stretch> &stretches, const QByteArray &word, int frame)
    {
        double sum = 0;
        for (const Stretch &stretch : stretches) {
            if (stretch.start <= frame && frame <= stretch.end && stretch.word == word)
                sum += stretch.posterior;
        }
        return sum;
    }

    bool isExpected(const QString &word) const
    {
        if (!m_requests || m_hintWords.contains(word))
            return true;
        return ngram_wid(m_requests, word.toUtf8().constData()) != ngram_unknown_wid(m_requests);
    }

    // The first pronunciation of each of `words` in the whole dictionary.
    std::vector<std::pair<QByteArray, QByteArray>> pronunciations(const QSet<QString> &words) const
    {
        std::vector<std::pair<QByteArray, QByteArray>> found;
        QFile file(m_fullDictionary);
        if (!file.open(QIODevice::ReadOnly))
            return found;
        QSet<QByteArray> wanted;
        for (const QString &word : words)
            wanted.insert(word.toUtf8());
        while (!file.atEnd() && !wanted.isEmpty()) {
            const QByteArray line = file.readLine().trimmed();
            const qsizetype space = line.indexOf(' ');
            if (space <= 0)
                continue;
            const QByteArray word = line.left(space);
            if (wanted.remove(word))
                found.emplace_back(word, line.mid(space + 1).trimmed());
        }
        return found;
    }

    // A unigram model of the hint words, each as likely as the others,
    // through a file in a folder of this decoder's own (the library reads
    // models from files only).
    ngram_model_t *readHintsModel(const QStringList &words)
    {
        if (!m_hintsDir.isValid())
            return nullptr;
        const QString path = m_hintsDir.filePath(QStringLiteral("hints.arpa"));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return nullptr;
        QByteArray text = "\\data\\\nngram 1=" + QByteArray::number(words.size() + 2) + "\n\n\\1-grams:\n";
        text += "-99.0000 <s>\n-99.0000 </s>\n";
        const QByteArray each = QByteArray::number(-std::log10(double(words.size())), 'f', 4);
        for (const QString &word : words)
            text += each + ' ' + word.toUtf8() + '\n';
        text += "\n\\end\\\n";
        file.write(text);
        if (!file.commit())
            return nullptr;
        return ngram_model_read(m_config, QFile::encodeName(path).constData(), NGRAM_ARPA, ps_get_logmath(m_decoder));
    }

    // Makes the decoder search with the general model mixed with the
    // requests model and `hints`, those that are there.
    bool useModels(ngram_model_t *hints)
    {
        ngram_model_t *models[3];
        char *names[3];
        float32 weights[3];
        int32 count = 0;
        const auto add = [&](ngram_model_t *model, const char *name, float weight) {
            models[count] = model;
            names[count] = const_cast<char *>(name);
            weights[count] = weight;
            ++count;
        };
        add(m_general, "general", kGeneralWeight);
        if (m_requests)
            add(m_requests, "requests", kRequestsWeight);
        if (hints)
            add(hints, "hints", kHintsWeight);
        float32 sum = 0;
        for (int32 i = 0; i < count; ++i)
            sum += weights[i];
        for (int32 i = 0; i < count; ++i)
            weights[i] /= sum;
        ngram_model_t *model = count == 1 ? ngram_model_retain(m_general)
                                          : ngram_model_set_init(m_config, models, names, weights, count);
        if (!model)
            return false;
        // The search keeps its own reference to the model.
        const bool set = ps_set_lm(m_decoder, kSearch, model) == 0 && ps_set_search(m_decoder, kSearch) == 0;
        ngram_model_free(model);
        return set;
    }

    cmd_ln_t *m_config = nullptr;
    ps_decoder_t *m_decoder = nullptr;
    ngram_model_t *m_general = nullptr;
    ngram_model_t *m_requests = nullptr;
    ngram_model_t *m_hints = nullptr;
    QStringList m_hintWords;
    QString m_fullDictionary;
    QSet<QString> m_notInDictionary;
    QTemporaryDir m_hintsDir;
    FrameLevels m_levels; // the utterance's sound
    std::vector<qint16> m_sound; // likewise, as it was fed, while kept for decodeAgain
    bool m_keepSound = false;
    Mean m_meanAtStart; // the utterance's, while its sound is kept
    std::vector<Score> m_scores; // of each word words() gave
    bool m_phoneLoopMade = false;
    int m_hintsChanges = 0; // times the hint words changed
    int m_recheckMadeAt[2] = {0, 0}; // m_hintsChanges + 1 when each recheck's search was made
    bool m_soundStarted = false; // the utterance has had a sample that is not digital silence
};

} // namespace

} // namespace tarnbolt::platform

extern "C" Q_DECL_EXPORT tarnbolt::platform::SpeechDecoder *tarnbolt_speech_decoder(const char *hmm, const char *lm,
                                                                                     const char *dict,
                                                                                     const char *requestsLm,
                                                                                     const char *cutDict,
                                                                                     bool allSenones)
{
    auto decoder = std::make_unique<tarnbolt::platform::PocketSphinxDecoder>();
    if (!decoder->init(hmm, lm, dict, requestsLm, cutDict, allSenones))
        return nullptr;
    return decoder.release();
}
