// A build step's tool: the `count` likeliest words of a language model on
// their own (unigram probability), one a line, likeliest first, into OUTPUT.
//
//   tarnbolt-likely-words MODEL COUNT OUTPUT

#include "platform/speech/LanguageModelFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MODEL COUNT OUTPUT\n", argv[0]);
        return 2;
    }
    const LanguageModelFile file(argv[1]);
    ngram_model_t *model = file.model;
    if (!model)
        return 1;
    const auto count = std::size_t(std::atol(argv[2]));
    const int32 words = int32(ngram_model_get_counts(model)[0]);
    std::vector<std::pair<int32, std::string>> scored;
    for (int32 wid = 0; wid < words; ++wid) {
        const char *word = ngram_word(model, wid);
        if (word && word[0] != '<')
            scored.emplace_back(ngram_score(model, word, nullptr), word);
    }
    std::sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    scored.resize(std::min(count, scored.size()));
    std::FILE *out = std::fopen(argv[3], "w");
    if (!out)
        return 1;
    for (const auto &entry : scored)
        std::fprintf(out, "%s\n", entry.second.c_str());
    return std::fclose(out) == 0 ? 0 : 1;
}
