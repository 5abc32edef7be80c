#!/usr/bin/env python3
"""Estimates the speech recogniser's language model of assistant requests.

The texts are the requests, prompts and examples the program ships: every
string literal of three or more words in the given source files (adjacent
literals joined). Words the pronunciation dictionary does not know end a
fragment, so no n-gram spans them. The model is a trigram with interpolated
absolute discounting (one discount per order, from the counts of n-grams seen
once and twice), written as ARPA text; the recogniser mixes it with the
general English model.

With --cut-dictionary, it also writes the pronunciation dictionary cut to
the words the recogniser is to know: those of LIKELY (the general model's
likeliest words, one a line) and those of this model. A smaller dictionary
makes the search smaller; hint words outside it are added at run time.

usage: assistant-lm.py [--cut-dictionary LIKELY OUTPUT.dict] DICTIONARY OUTPUT.arpa SOURCE...
"""
import math
import re
import sys
from collections import defaultdict

NUMBERS = ("zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen "
           "sixteen seventeen eighteen nineteen").split()
TENS = "_ _ twenty thirty forty fifty sixty seventy eighty ninety".split()

LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
JOIN = re.compile(r'"\s*\n\s*"')


def spoken_number(n):
    if n < 20:
        return [NUMBERS[n]]
    if n < 100:
        return [TENS[n // 10]] + ([NUMBERS[n % 10]] if n % 10 else [])
    if n < 1000:
        rest = spoken_number(n % 100) if n % 100 else []
        return [NUMBERS[n // 100], "hundred"] + rest
    return []


def literals(text):
    # Adjacent literals ("a " "b") are one string in C++ and QML.
    for match in LITERAL.finditer(JOIN.sub("", text)):
        value = match.group(1)
        value = re.sub(r"\\u([0-9a-fA-F]{4})", lambda m: chr(int(m.group(1), 16)), value)
        value = re.sub(r"\\.", " ", value)
        yield value


def fragments(text, dictionary):
    text = text.replace("\u2019", "'").lower()
    text = re.sub(r"%\d", " . ", text)  # a placeholder breaks the sentence
    for piece in re.split(r"[.!?;:()\[\]{}\u2014\u2013\u2026\u201c\u201d/=<>|*]+", text):
        words = []
        for token in re.findall(r"[a-z0-9']+", piece):
            token = token.strip("'")
            if token.isdigit():
                spoken = spoken_number(int(token)) if len(token) <= 3 else []
            elif re.fullmatch(r"\d+(am|pm)", token):
                spoken = spoken_number(int(token[:-2])) + list(token[-2:])
            else:
                spoken = [token] if token else []
            if spoken and all(w in dictionary for w in spoken):
                words += spoken
            else:
                if len(words) >= 2:
                    yield words
                words = []
        if len(words) >= 2:
            yield words


def discount(counts):
    once = sum(1 for c in counts.values() if c == 1)
    twice = sum(1 for c in counts.values() if c == 2)
    if once == 0:
        return 0.5
    return min(0.9, max(0.1, once / (once + 2.0 * twice)))


def main():
    args = sys.argv[1:]
    cut = None
    if args[:1] == ["--cut-dictionary"]:
        cut = (args[1], args[2])
        args = args[3:]
    if len(args) < 3:
        sys.exit(__doc__)
    sys.argv = [sys.argv[0]] + args
    dictionary = set()
    entries = defaultdict(list)
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.strip():
                word = re.sub(r"\(\d+\)$", "", line.split()[0])
                dictionary.add(word)
                entries[word].append(line if line.endswith("\n") else line + "\n")

    sentences = []
    for path in sys.argv[3:]:
        with open(path, encoding="utf-8") as f:
            for value in literals(f.read()):
                if len(re.findall(r"[A-Za-z]+", value)) >= 3:
                    sentences += list(fragments(value, dictionary))
    if not sentences:
        sys.exit("no texts found")

    grams = [defaultdict(int) for _ in range(4)]  # grams[n][tuple]
    for words in sentences:
        padded = ["<s>"] + words + ["</s>"]
        for n in (1, 2, 3):
            for i in range(len(padded) - n + 1):
                gram = tuple(padded[i:i + n])
                if gram == ("<s>",):
                    continue
                grams[n][gram] += 1

    # Interpolated absolute discounting.
    history = [defaultdict(int) for _ in range(4)]   # count of the context
    followers = [defaultdict(int) for _ in range(4)]  # distinct words after it
    for n in (2, 3):
        for gram, c in grams[n].items():
            history[n][gram[:-1]] += c
            followers[n][gram[:-1]] += 1
    d = [0, discount(grams[1]), discount(grams[2]), discount(grams[3])]

    vocabulary = sorted(w for (w,) in grams[1])
    total = sum(grams[1].values())
    leftover = d[1] * len(vocabulary) / total
    prob = [dict() for _ in range(4)]
    for (w,), c in grams[1].items():
        prob[1][(w,)] = (c - d[1]) / total + leftover / len(vocabulary)
    backoff = [dict() for _ in range(4)]
    for n in (2, 3):
        for h, c in history[n].items():
            backoff[n - 1][h] = d[n] * followers[n][h] / c

    def lower(gram):
        n = len(gram)
        if n == 1:
            return prob[1][gram]
        if gram in prob[n]:
            return prob[n][gram]
        return backoff[n - 1].get(gram[:-1], 1.0) * lower(gram[1:])

    for n in (2, 3):
        for gram, c in grams[n].items():
            h = gram[:-1]
            prob[n][gram] = (c - d[n]) / history[n][h] + backoff[n - 1][h] * lower(gram[1:])

    def log10(p):
        return "%.4f" % math.log10(p)

    with open(sys.argv[2], "w", encoding="utf-8") as out:
        out.write("\\data\\\n")
        out.write("ngram 1=%d\n" % (len(prob[1]) + 1))
        out.write("ngram 2=%d\nngram 3=%d\n\n" % (len(prob[2]), len(prob[3])))
        out.write("\\1-grams:\n")
        out.write("-99.0000 <s> %s\n" % log10(backoff[1][("<s>",)]))
        for w in vocabulary:
            bo = backoff[1].get((w,))
            out.write("%s %s%s\n" % (log10(prob[1][(w,)]), w, " " + log10(bo) if bo else ""))
        for n in (2, 3):
            out.write("\n\\%d-grams:\n" % n)
            for gram in sorted(prob[n]):
                bo = backoff[n].get(gram) if n < 3 else None
                out.write("%s %s%s\n" % (log10(prob[n][gram]), " ".join(gram), " " + log10(bo) if bo else ""))
        out.write("\n\\end\\\n")
    if cut:
        with open(cut[0], encoding="utf-8") as f:
            keep = set(line.strip() for line in f if line.strip())
        keep |= set(vocabulary)
        with open(cut[1], "w", encoding="utf-8") as out:
            for word in sorted(keep):
                out.writelines(entries.get(word, []))
        print("cut dictionary: %d words" % len(keep))
    print("assistant language model: %d fragments, %d words, %d/%d/%d n-grams"
          % (len(sentences), len(vocabulary), len(prob[1]) + 1, len(prob[2]), len(prob[3])))


if __name__ == "__main__":
    main()
