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

With --phone-loop it reads instead what speech_bench --dump --recheck
phoneloop wrote: each word's acoustic score against a free phone loop's over
the same frames, per frame (SpeechDecoder::Word::phoneLoop), and prints how
the scores of the words of transcripts heard word for word and of misheard
ones lie, and the bars on them (the lowest word's, the lowest short common
word's, the whole transcript's, its frames weighed) that send the most
transcripts heard word for word with at most 0 to 5 misheard sent, with the
program's rule or with bars on the posteriors searched anew.

usage: speech-agree-rules.py [--phone-loop] DUMP...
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


def add_phone_loop(records):
    """Each record's lowest word score against the phone loop (short common words of requests apart), the lowest
    short common word's, the whole transcript's (frames weighed) and the lowest word's less the whole
    transcript's; None where a word was not measured (a silence that held sound, no words)."""
    for r in records:
        scored = [(t, e, l) for (t, _, e, _), l in zip(r["words"], r["loop"]) if l is not None]
        measured = bool(r["words"]) and len(scored) == len(r["words"])
        longs = [l[0] for t, e, l in scored if not (e and t in sure.SHORT_COMMON)]
        shorts = [l[0] for t, e, l in scored if e and t in sure.SHORT_COMMON]
        frames = sum(l[1] for _, _, l in scored)
        if not measured or not frames:
            r["loop_word"] = r["loop_short"] = r["loop_all"] = r["loop_gap"] = None
            continue
        r["loop_word"] = min(longs) if longs else 99
        r["loop_short"] = min(shorts) if shorts else 99
        r["loop_all"] = sum(l[0] * l[1] for _, _, l in scored) / frames
        r["loop_gap"] = r["loop_word"] - r["loop_all"] if longs else 99


def loop_rule(r, word_bar, short_bar, all_bar, gap_bar):
    if word_bar == short_bar == all_bar == gap_bar == -99:
        return True
    return (r["loop_word"] is not None and r["loop_word"] >= word_bar and r["loop_short"] >= short_bar
            and r["loop_all"] >= all_bar and r["loop_gap"] >= gap_bar)


def quantiles(values):
    values = sorted(values)
    if not values:
        return "none"
    pick = lambda q: values[min(len(values) - 1, int(q * len(values)))]
    return "min %6.2f  5%% %6.2f  25%% %6.2f  median %6.2f  75%% %6.2f  max %6.2f" % (
        values[0], pick(0.05), pick(0.25), pick(0.5), pick(0.75), values[-1])


LOOP_WORD_BARS = (-99, -2.0, -1.5, -1.0, -0.75, -0.5, -0.25, 0.0, 0.25, 0.5)
LOOP_SHORT_BARS = (-99, -2.0, -1.0, -0.5, 0.0)
LOOP_ALL_BARS = (-99, -1.0, -0.5, -0.25, 0.0, 0.25, 0.5, 0.75)
LOOP_GAP_BARS = (-99, -2.0, -1.5, -1.0, -0.75, -0.5, -0.25)
POSTERIOR_GRID = list(itertools.product((0.0, 0.3, 0.5, 0.72, 0.8, 0.9),  # each word
                                        (0.0, 0.1, 0.2, 0.3, 0.5),  # short common words of requests
                                        (0.0, 0.5, 0.7, 0.8, 0.9),  # geometric mean
                                        (0.0, 0.01, 0.03, 0.1),  # the path's share
                                        (1,)))  # the shape

# The bars fixed on the tuning sets (the project's and the fresh set, every
# request in every voice clean, and the first 39 and 46 of their noisy
# recordings) before the held set was read, the most sent there with none
# misheard of each kind: the rule the posteriors' bars give (None: the
# program's rule) and the phone loop's (each word, short common words,
# whole transcript, lowest word less the whole). Only the lowest word
# against the whole transcript told anything: 10 and 14 of 191 sent.
FIXED_LOOP = {
    "program's rule + loop": (None, (-99, -0.5, -99, -0.25)),
    "posteriors + loop": ((0.72, 0.0, 0.0, 0.1, 1), (-99, -99, -99, -0.25)),
}


def mask(records, chosen):
    """The records `chosen` passes, as the bits of an integer."""
    bits = 0
    for i, r in enumerate(records):
        if chosen(r):
            bits |= 1 << i
    return bits


def phone_loop(records):
    add_phone_loop(records)
    right = [r for r in records if r["right"]]
    misheard = [r for r in records if not r["right"]]
    print("%d recordings (%s), %d with every word scored against the phone loop (not: a silence that held sound, "
          "no words); word for word %d, misheard %d" % (
              len(records), ", ".join(sorted({r["set"] for r in records})),
              sum(r["loop_word"] is not None for r in records), len(right), len(misheard)))
    differ = sum(1 for r in records if sure.program_rule(r) != r["sent"])
    print("This copy of the program's rule differs from the program's on %d" % differ)
    longs = lambda rs: [l[0] for r in rs for (t, _, e, _), l in zip(r["words"], r["loop"])
                        if l and not (e and t in sure.SHORT_COMMON)]
    print("Words other than short common ones, score per frame:\n    of word for word %s\n    of misheard      %s" % (
        quantiles(longs(right)), quantiles(longs(misheard))))
    sent_right = [r for r in right if sure.program_rule(r)]
    sent_wrong = [r for r in misheard if sure.program_rule(r)]
    for key, name in (("loop_word", "Lowest word"), ("loop_all", "Whole transcript"),
                      ("loop_gap", "Lowest word less the whole")):
        print("%s, of what the program's rule sends:\n    word for word %s\n    misheard      %s" % (
            name, quantiles([r[key] for r in sent_right if r[key] not in (None, 99)]),
            quantiles([r[key] for r in sent_wrong if r[key] not in (None, 99)])))
    for r in sent_wrong:
        print("    misheard sent: %-6s %-22s %-40s <- %-40s lowest %6.2f short %6.2f all %6.2f gap %6.2f" % (
            r["condition"], r["voice"], r["heard"], r["said"], r["loop_word"], r["loop_short"], r["loop_all"],
            r["loop_gap"]))
    by_set = lambda label, chosen: [line("    %s %s" % key, [r for r in records if (r["set"], r["condition"]) == key],
                                         chosen) for key in sorted({(r["set"], r["condition"]) for r in records})]
    line("program's rule alone", records, sure.program_rule)
    by_set("program's rule alone", sure.program_rule)
    for name, (posterior_bars, loop_bars) in FIXED_LOOP.items():
        base = sure.program_rule if posterior_bars is None else (lambda r, b=posterior_bars: sure.rule(r, *b, -99))
        chosen = lambda r, base=base, b=loop_bars: base(r) and loop_rule(r, *b)
        wrong = line("fixed: %s" % name, records, chosen)
        by_set(name, chosen)
        for r in wrong:
            print("        %-6s %-24s %s  <- %s  [lowest %.2f short %.2f all %.2f gap %.2f]" % (
                r["condition"], r["voice"], r["heard"], r["said"], r["loop_word"], r["loop_short"], r["loop_all"],
                r["loop_gap"]))

    # Every combination of bars, as bit masks over the records.
    right_bits = mask(records, lambda r: r["right"])
    loop_masks = [(bars, mask(records, lambda r, b=bars: loop_rule(r, *b)))
                  for bars in itertools.product(LOOP_WORD_BARS, LOOP_SHORT_BARS, LOOP_ALL_BARS, LOOP_GAP_BARS)]
    bases = {"program's rule": [(None, mask(records, sure.program_rule))],
             "posteriors": [(b, mask(records, lambda r, b=b: sure.rule(r, *b, -99))) for b in POSTERIOR_GRID]}
    print("With the phone loop, the most word for word sent with at most N misheard sent (share of %d):" % len(right))
    print("    %-26s %s" % ("N", " ".join("%5d" % n for n in range(6))))
    for kind, masks in bases.items():
        for use_loop in (False, True):
            best = {}  # misheard sent -> (word for word sent, bars)
            for base_bars, base in masks:
                for loop_bars, loop in (loop_masks if use_loop else loop_masks[:1]):
                    both = base & loop
                    sent = (both & right_bits).bit_count()
                    wrong = both.bit_count() - sent
                    if wrong <= 5 and sent > best.get(wrong, (-1,))[0]:
                        best[wrong] = (sent, (base_bars, loop_bars))
            row = []
            for n in range(6):
                most = max((best[w][0] for w in best if w <= n), default=0)
                row.append("%4.0f%%" % (100.0 * most / max(1, len(right))))
            print("    %-26s %s" % (kind + (" + loop" if use_loop else ""), " ".join(row)))
            for n in (0, 1, 2):
                if n in best:
                    print("        %d misheard: %d (%.0f %%) with %s" % (
                        n, best[n][0], 100.0 * best[n][0] / max(1, len(right)), bars_label(best[n][1])))


def bars_label(bars):
    posterior, loop = bars
    text = "the program's rule; " if posterior is None else (
        "each word %.2f, short %.2f, mean %.2f, path %.2f, shape %d; " % posterior)
    return text + "loop: each word %.2f, short %.2f, all %.2f, gap %.2f" % loop


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if sys.argv[1] == "--phone-loop":
        phone_loop(read(sys.argv[2:]))
        return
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
