#include "platform/speech/RequestShape.h"

#include <QSet>

namespace tarnbolt::platform {

namespace {

const QSet<QString> kNotFirst{"the",  "a",    "an",   "to",   "for", "of",  "in",  "on",  "at",    "by",
                              "from", "with", "into", "onto", "and", "or",  "but", "your", "my",   "their",
                              "his",  "her",  "our",  "its",  "than", "then"};

bool mayEnd(const QString &word)
{
    if (word == QLatin1String("in") || word == QLatin1String("on"))
        return true;
    static const QSet<QString> kBe{"is", "are", "was", "were", "be"};
    return !kNotFirst.contains(word) && !kBe.contains(word);
}

} // namespace

bool hasRequestShape(const QStringList &words)
{
    return words.size() >= 2 && !kNotFirst.contains(words.first()) && mayEnd(words.last());
}

} // namespace tarnbolt::platform
