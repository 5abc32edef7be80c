#pragma once

#include "tarnbolt/shell/CommandReader.h"

// What the commands of a line, as CommandReader read it, do to the rights
// they run with, and whether they reach another machine. The program never
// runs anything with more rights than the user's own: a line that would is
// refused before it runs, however the raising is written.
namespace tarnbolt::AgentTools {

// Some command of the line runs with, or grants, rights the user does not
// hold by running it plainly:
//  - a program that runs something as another user or group, in another
//    process's namespaces or with other capabilities: sudo, sudoedit, doas,
//    pkexec, run0, gksu(do), kdesu(do), su in every form (`su - root` starts
//    root's shell), runuser, sg, newgrp, nsenter, capsh, setcap, the editors
//    of the account files (visudo, vipw, vigr); systemd-run in every form
//    (also --user: the user's service manager runs the command outside the
//    program's reach); machinectl shell or login; ssh or scp to this very
//    machine as another user; unshare with a user namespace (-r, -U, -c,
//    --user, --map-root-user and every --map-… option, also abbreviated:
//    root of a namespace of its own); bwrap mapping root (--uid 0, --gid 0);
//    firejail joining another sandbox (--join…);
//  - a set-user or set-group bit given to a file: chmod u+s, g+s, +s or a
//    mode whose fourth digit holds 4 or 2 (4755), install -m 4755;
//  - a write into the files that grant rights (sudoers and sudoers.d,
//    doas.conf, passwd, shadow, group, gshadow, subuid, subgid, the polkit
//    rules, PAM, /etc/security, ld.so.preload): by any redirection, or as an
//    argument of any program that is not a plain reader (cat, grep, ls, …);
//  - a program named by an expansion on a line that names a raising program
//    anywhere, also in an assignment (`S=sudo; $S id`);
//  - code an interpreter runs from its command line (python -c, perl -e,
//    node -e, ruby -e, php -r, lua -e, awk) that names a raising program as
//    a word (`python3 -c "os.system('sudo id')"`);
//  - a line that feeds text to a program that runs it (a pipe into a shell,
//    at or batch with a here-string or here-document) and names a raising
//    program anywhere (`at now <<< 'sudo id'`), or whose base64 written out
//    in the line decodes into such a name (`echo c3VkbyBpZA== | base64 -d |
//    sh`), also for a program named by an expansion. A decoder piped into a
//    shell that holds nothing readable still needs the OK (CommandSafety.h).
bool raisesRights(const CommandReader::Reading &reading, const QString &line);

// What of the line raises its rights, as its refusal names it: the raising
// program ("sudo" for each of its forms, "pkexec", "su", …, also when it is
// named in code, in a pipe's input or in base64), or what the command does
// ("creating a user namespace", "starting a service outside Tarnbolt",
// "mapping root into a sandbox", "setting a set-user or set-group bit",
// "changing the files that grant rights", …); empty when nothing does.
QString rightsRaised(const CommandReader::Reading &reading, const QString &line);

// Some command connects to another machine: ssh or sftp with a destination,
// scp with a remote operand (host:path), where the host is not this machine
// (localhost, a 127.x address, ::1, this machine's own name). `ssh -V`, `ssh
// -G host` and `ssh -Q …` print and connect nowhere.
bool reachesAnotherMachine(const CommandReader::Reading &reading);

// The program takes its arguments as data only: it neither runs nor
// evaluates them as commands or code, nor writes into a file they name
// (echo, printf, grep, man without a pager of its own, head, cat, ls, …).
// A command word among such arguments ("printf '%s' rm -rf", "man rm") is
// no command.
bool takesArgumentsAsData(const CommandReader::SimpleCommand &command);

} // namespace tarnbolt::AgentTools
