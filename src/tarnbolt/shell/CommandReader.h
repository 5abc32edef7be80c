#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Reads a shell command line the way the Z shell will run it, so that the
// command-safety rules judge the programs that actually run instead of the
// text that names them.
//
// What the reading gives: every simple command the line can run, each with
// its real program name (the last path component of the command word, after
// quotes, backslashes, brace expansion and zsh's `=cmd` are resolved), its
// arguments and its redirections. The list holds, in reading order:
//  - the commands of the line, split at ; && || | |& & &| &! newlines, ;; ;& ;|
//    and at the grouping ( ) { } (the grouping itself is not kept; standalone
//    `{` and `}` words split wherever they stand);
//  - the commands inside command substitutions $(…) and `…`, process
//    substitutions <(…) >(…) =(…), arithmetic $((…)) and ((…)), parameter
//    expansions ${…} and the bodies of here-documents whose delimiter is not
//    quoted (the shell expands those);
//  - the commands that other programs run for it: the payload of sh/bash/zsh/
//    dash/ksh/… -c, eval, env -S, alias definitions, trap actions, watch,
//    su/runuser/sg/script/flock -c; the command after a precommand or wrapper
//    (env, xargs, nohup, time, command, builtin, exec, nice, ionice, timeout,
//    stdbuf, setsid, sudo, doas, pkexec, run0, systemd-run, busybox, repeat, …)
//    and after find's -exec/-execdir/-ok/-okdir. The wrapper itself stays in
//    the list too, and so does each layer in between.
// Each unwrapped layer adds one to `depth`; reading deeper than kMaxDepth
// makes the whole line unreadable.
//
// Words: quotes are removed ('…', "…", $'…' with its escapes decoded, $"…"),
// a backslash quotes the next character, a backslash-newline joins lines,
// pieces are joined into one word (r''m is rm), unquoted {a,b} and {1..3}
// expand into several words, `#` at the start of a word begins a comment.
// Expansions the reader cannot know ($name, ${…}, $(…), `…`, $((…)), process
// substitution) stay in the word as written; a command word whose last path
// component holds one is a program the reading cannot name (`dynamicProgram`).
// Leading assignments (NAME=value, NAME+=value, NAME[i]=value) are dropped
// from a command; a lone assignment or redirection gives a command with an
// empty program.
//
// Redirection targets: a leading $HOME or ${HOME} reads as ~, a leading
// ${TMPDIR} as $TMPDIR; `dynamicTarget` tells whether any other expansion
// remains in the target.
//
// Unreadable (`readable` false, with a short `problem`): an unbalanced quote,
// substitution or parameter expansion; a stray `)`; a redirection without a
// target; nesting deeper than kMaxDepth; a NUL character; a line longer than
// kMaxLength; a brace expansion of more than kMaxBraceWords words, or more
// than kMaxWords words in all; a zsh
// expansion that evaluates text as code (the (e) parameter flag, the e and +
// glob qualifiers). Callers treat an unreadable line as one that needs the
// user's OK. The commands read before the problem are still listed.
//
// Pure and thread-safe; never throws; cost linear in the line apart from
// brace expansion, which is capped.
namespace tarnbolt::CommandReader {

constexpr int kMaxDepth = 8;
constexpr qsizetype kMaxLength = qsizetype(1) << 20;
constexpr qsizetype kMaxBraceWords = 1024; // words one brace expansion may give
constexpr qsizetype kMaxWords = 4096;      // words of the whole line, nested readings included

struct Redirection {
    int fd = -1;        // the descriptor written before the operator; -1 when none
    QString op;         // the operator without the descriptor: > >> >| >! &> &>> &>| >& < << <<- <<< <> <& …
    QString target;     // the target word as read (for << the delimiter)
    bool dynamicTarget = false;

    // Whether it creates or truncates the target file: > >| >! &> &>| &>! on
    // any descriptor, and >& to a word that is no descriptor number or "-".
    bool truncates() const;

    friend bool operator==(const Redirection &, const Redirection &) = default;
};

struct SimpleCommand {
    QString program;        // last path component of the command word; empty when there is none
    QString word;           // the command word as read, path included
    bool dynamicProgram = false;
    QStringList arguments;
    QList<Redirection> redirections;
    int depth = 0;          // 0 for the line itself, one more per unwrapped layer
    // The program reads the commands it runs from its standard input, so the
    // reading cannot see them: a shell without -c and without a script
    // operand (`… | sh`, `bash -s`), an interpreter (python, perl, ruby,
    // php, lua, node) given no argument or only "-", at and batch.
    bool runsInputAsCode = false;
    // Variables were set in front of it (NAME=value cmd, or a lone NAME=value).
    bool assigns = false;

    friend bool operator==(const SimpleCommand &, const SimpleCommand &) = default;
};

struct Reading {
    bool readable = true;
    QString problem;             // why not readable; empty when readable
    QList<SimpleCommand> commands;
};

Reading read(const QString &commandLine);

// The command written back as one line: the program name, then each argument
// (single-quoted when it holds anything but letters, digits and _./~=:,+@%^-).
// Redirections are not written.
QString render(const SimpleCommand &command);

} // namespace tarnbolt::CommandReader
