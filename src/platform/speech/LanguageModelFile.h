#pragma once

// For the command-line tools that read a language model file (the build
// step's tarnbolt-likely-words, the speech benchmark's speech_lm_score):
// the model with the decoder's log base (1.0001), the library's messages
// silenced; `model` is null, after a message on standard error, when the
// file cannot be read.

#include <cstdio>

#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

struct LanguageModelFile {
    explicit LanguageModelFile(const char *path)
    {
        err_set_logfp(nullptr);
        lmath = logmath_init(1.0001, 0, 0);
        model = ngram_model_read(nullptr, path, NGRAM_AUTO, lmath);
        if (!model)
            std::fprintf(stderr, "cannot read %s\n", path);
    }
    ~LanguageModelFile()
    {
        if (model)
            ngram_model_free(model);
        logmath_free(lmath);
    }
    LanguageModelFile(const LanguageModelFile &) = delete;
    LanguageModelFile &operator=(const LanguageModelFile &) = delete;

    logmath_t *lmath = nullptr;
    ngram_model_t *model = nullptr;
};
