// A measuring tool beside speech_bench: how likely each line of standard
// input (words separated by spaces) is under an n-gram language model, word
// by word, as the recogniser's models score it (the history starts with
// <s>, </s> ends the line). speech-sure-rules.py uses it to weigh the
// transcripts speech_bench --dump wrote under the requests model and the
// general model without decoding again.
//
//   speech_lm_score MODEL < lines
//
// Each line out: word=log10prob/order for each word and </s>, where order is
// the n-gram order the model had (1: it backed off to the word alone) and a
// word the model does not know is marked with "?" (its score is the model's
// zero).

#include "platform/speech/LanguageModelFile.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODEL < lines\n", argv[0]);
        return 2;
    }
    const LanguageModelFile file(argv[1]);
    ngram_model_t *model = file.model;
    if (!model)
        return 1;
    const int32 unknown = ngram_unknown_wid(model);
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::vector<int32> ids{ngram_wid(model, "<s>")};
        std::vector<std::string> words{"<s>"};
        for (std::string word; in >> word;) {
            ids.push_back(ngram_wid(model, word.c_str()));
            words.push_back(word);
        }
        ids.push_back(ngram_wid(model, "</s>"));
        words.emplace_back("</s>");
        std::string out;
        for (std::size_t i = 1; i < ids.size(); ++i) {
            // The history, latest first.
            int32 history[2] = {ids[i - 1], i >= 2 ? ids[i - 2] : NGRAM_INVALID_WID};
            int32 order = 0;
            const int32 score = ngram_ng_score(model, ids[i], history, i >= 2 ? 2 : 1, &order);
            char item[256];
            std::snprintf(item, sizeof item, "%s%s=%.3f/%d ", words[i].c_str(), ids[i] == unknown ? "?" : "",
                          logmath_log_to_log10(file.lmath, score), int(order));
            out += item;
        }
        std::printf("%s\n", out.c_str());
    }
    return 0;
}
