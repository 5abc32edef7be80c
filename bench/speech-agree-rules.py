#!/usr/bin/env python3
"""Tries sending at once only what a second decode of the same sound agrees with.

Reads what speech_bench --dump --recheck general,requests wrote: each line is
one recording the recogniser alone decoded, with its transcript and posteriors
(as speech-sure-rules.py reads them) and then the transcript of each second
decode of the same sound: with the general language model alone, and with the
requests model alone. For each kind of agreement (with the general decode,
with the requests decode, with both, with either) it prints what the
program's rule (isSure) sends when that agreement is asked for as well, and
the bars on the posteriors that send the most transcripts heard word for word
with no misheard one sent when it is.

usage: speech-agree-rules.py DUMP...
"""
import importlib.util
import itertools
import os
import sys

_spec = importlib.util.spec_from_file_location(
    "sure_rules", os.path.join(os.path.dirname(os.path.abspath(__file__)), "speech-sure-rules.py"))
sure = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(sure)

AGREEMENTS = {
    "none": lambda r: True,
    "general": lambda r: r["agree_general"],
    "requests": lambda r: r["agree_requests"],
    "both": lambda r: r["agree_general"] and r["agree_requests"],
    "either": lambda r: r["agree_general"] or r["agree_requests"],
}


# The rules fixed on the tuning sets (the project's and the fresh set, every
# request in every voice, clean and noisy) before the aside set was read,
# each the most sent there with none misheard of its kind:
#  - either: the general or the requests decode agrees, and every word at
#    0.9 or more (short common words of requests 0.3), the mean 0.7, the
#    path 0.01, the request's shape (20 % of 239 sent, none misheard);
#  - requests: the program's rule, and the requests decode agrees (13 %).
FIXED = {
    "either + bars": lambda r: AGREEMENTS["either"](r) and sure.rule(r, 0.9, 0.3, 0.7, 0.01, 1, -99),
    "program's rule + requests": lambda r: sure.program_rule(r) and AGREEMENTS["requests"](r),
    "program's rule alone": sure.program_rule,
}


def read(paths):
    records = sure.read_dumps(paths)
    rechecks = []
    for path in paths:
        with open(path, encoding="utf-8") as dump:
            for line in dump:
                fields = line.rstrip("\n").split("\t")
                if len(fields) >= 8:
                    rechecks.append(fields[8:10] + [""] * (10 - max(8, len(fields))))
    for record, (general, requests) in zip(records, rechecks):
        heard = sure.recognizer_words(record["heard"])
        record["general"], record["requests"] = general, requests
        record["agree_general"] = bool(heard) and sure.recognizer_words(general) == heard
        record["agree_requests"] = bool(heard) and sure.recognizer_words(requests) == heard
        words = [t for t, _, _, _ in record["words"]]
        ends = len(words) >= 2 and words[0] not in sure.NOT_FIRST and words[-1] not in sure.NOT_LAST
        record["shape"] = 1 if ends else 0
        posteriors = [p for _, p, _, _ in record["words"]]
        record["mean"] = (sure.math.exp(sum(sure.math.log(max(p, 1e-9)) for p in posteriors) / len(posteriors))
                          if posteriors else 0)
        record["plain"] = (bool(record["words"]) and not any(f for _, _, _, f in record["words"])
                           and any(e and t not in sure.SHORT_COMMON for t, _, e, _ in record["words"])
                           and not any(a[0] == b[0] for a, b in zip(record["words"], record["words"][1:])))
        record["language"] = 0
    return records


def line(label, records, chosen):
    right = [r for r in records if r["right"]]
    sent = sum(chosen(r) for r in right)
    wrong = [r for r in records if not r["right"] and chosen(r)]
    print("%-44s word for word sent %4d of %4d (%3.0f %%), misheard sent %3d" % (
        label, sent, len(right), 100.0 * sent / max(1, len(right)), len(wrong)))
    return wrong


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    records = read(sys.argv[1:])
    right = [r for r in records if r["right"]]
    misheard = [r for r in records if not r["right"]]
    print("%d recordings (%s); word for word %d, misheard %d" % (
        len(records), ", ".join(sorted({r["set"] for r in records})), len(right), len(misheard)))
    for name, agree in AGREEMENTS.items():
        print("Agreement %-9s: word for word that agree %4d, misheard that agree %4d" % (
            name, sum(agree(r) for r in right), sum(agree(r) for r in misheard)))
    for name, agree in AGREEMENTS.items():
        wrong = line("program's rule, agreement %s" % name, records, lambda r, a=agree: sure.program_rule(r) and a(r))
        for set_name in sorted({r["set"] for r in records}):
            part = [r for r in records if r["set"] == set_name]
            line("    %s" % set_name, part, lambda r, a=agree: sure.program_rule(r) and a(r))
        for r in wrong[:15]:
            print("        %-6s %-24s %s  <- %s  [general: %s | requests: %s]" % (
                r["condition"], r["voice"], r["heard"], r["said"], r["general"], r["requests"]))
    for name, chosen in FIXED.items():
        wrong = line("fixed: %s" % name, records, chosen)
        for set_name, condition in sorted({(r["set"], r["condition"]) for r in records}):
            part = [r for r in records if r["set"] == set_name and r["condition"] == condition]
            line("    %s %s" % (set_name, condition), part, chosen)
        for r in wrong:
            print("        %-6s %-24s %s  <- %s  [general: %s | requests: %s]" % (
                r["condition"], r["voice"], r["heard"], r["said"], r["general"], r["requests"]))
    grid = list(itertools.product((0.0, 0.3, 0.4, 0.5, 0.6, 0.72, 0.8, 0.9),  # each word
                                  (0.0, 0.1, 0.2, 0.3, 0.5),  # short common words of requests
                                  (0.0, 0.5, 0.6, 0.7, 0.8, 0.9),  # geometric mean
                                  (0.0, 0.01, 0.03, 0.1),  # the path's share
                                  (0, 1)))  # the shape
    print("With agreement, the most word for word sent with at most N misheard sent (share of %d):" % len(right))
    print("    %-10s %s" % ("N", " ".join("%5d" % n for n in range(6))))
    for name, agree in AGREEMENTS.items():
        agreeing_right = [r for r in right if agree(r)]
        agreeing_wrong = [r for r in misheard if agree(r)]
        tried = []
        for bars in grid:
            sent = sum(sure.rule(r, *bars, -99) for r in agreeing_right)
            wrong = [r for r in agreeing_wrong if sure.rule(r, *bars, -99)]
            tried.append((bars, sent, wrong))
        row = []
        for n in range(6):
            most = max((t[1] for t in tried if len(t[2]) <= n), default=0)
            row.append("%4.0f%%" % (100.0 * most / len(right)))
        print("    %-10s %s" % (name, " ".join(row)))
        none_wrong = [t for t in tried if not t[2]]
        if none_wrong:
            best = max(none_wrong, key=lambda t: (t[1], t[0]))
            print("        none misheard: %d (%.0f %%) with each word %.2f, short %.2f, mean %.2f, path %.2f, "
                  "shape %d" % ((best[1], 100.0 * best[1] / len(right)) + best[0]))


if __name__ == "__main__":
    main()
