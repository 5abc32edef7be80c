#pragma once

#include "tarnbolt/shell/CommandReader.h"
#include "tarnbolt/shell/CommandSafety.h"

namespace tarnbolt::AgentTools {

// What the commands of a line, as CommandReader read it, do to the files of
// `place`, judged by what they would change rather than by the names they
// carry. True when one of them needs the user's OK:
//  - it writes over a file that exists (a redirection, tee, dd of=, sort -o,
//    sponge, curl -o, wget -O, tar -c -f, the target of cp, mv, install and
//    ln -f, also when the target is a folder holding a file of the same
//    name), also through a symbolic link, through a link this line makes, or
//    into a scratch file that has a second name elsewhere (a hard link);
//    writing into a new file or into a scratch place (/tmp, /var/tmp,
//    /dev/shm, $TMPDIR, ~/.tarnbolt/, the null device and the standard
//    streams) does not count, nor does appending;
//  - it writes or appends anywhere in a guarded place: the shell start-up
//    files, ~/.ssh, ~/.gnupg, the autostart and systemd user folders, the
//    program's own data and settings folders, ~/.local/bin, /etc, …;
//  - it edits files in place (sed -i, perl -i, ruby -i, awk -i inplace, vim,
//    ex, ed, emacs, patch, mogrify), changes modes or owners outside the
//    scratch places (chmod, chown, chgrp, chattr, setfacl), extracts an
//    archive over a folder with files in it (tar -x, unzip -o, 7z x -y,
//    cpio -u), forces a (de)compressor to replace its output;
//  - it is a destructive subcommand of git, crontab, docker/podman, a
//    package manager or a database shell (SQL that drops, deletes, updates,
//    truncates, …, or SQL the reading cannot see);
//  - a sed, awk or one-line interpreter program that runs other programs,
//    forks, or opens a file for writing;
//  - it runs a script file written earlier on the same line, one that does
//    not exist, or one outside the user's own places (the home folder except
//    Downloads, caches, the trash and ~/.tarnbolt; the system's folders);
//  - it sets PATH to an unsafe folder or a variable that makes other
//    programs load code (LD_PRELOAD, BASH_ENV, PYTHONSTARTUP, …) or names a
//    program to run later with more than one plain word (PAGER='rm …');
//    it defines an alias, or hashes or loads a command from a file;
//  - it defines a shell function that calls itself in the background (a
//    fork bomb), or shuts the computer down or ends the session.
// Relative paths start at the place's working directory and at every
// folder the line changes into before them; a path the reading cannot know
// (an expansion, `cd "$x"`, find's `{}`, a glob over several folder levels,
// the operands xargs and parallel add) counts as an existing file. Costs a few file
// status calls per write; reads no file's contents.
bool effectsNeedTheOK(const CommandReader::Reading &reading, const QString &line, const CommandPlace &place);

} // namespace tarnbolt::AgentTools
