#include "tarnbolt/shell/CommandRights.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace tarnbolt::AgentTools {

namespace {

using CommandReader::Reading;
using CommandReader::SimpleCommand;

QString programInLowerCase(const SimpleCommand &command)
{
    return command.program.toLower();
}

// The programs that run something with rights other than the user's own,
// whatever their arguments.
const QSet<QString> &raisers()
{
    static const QSet<QString> names = {
        QStringLiteral("sudo"),    QStringLiteral("sudoedit"), QStringLiteral("sudo-rs"), QStringLiteral("doas"),
        QStringLiteral("pkexec"),  QStringLiteral("run0"),     QStringLiteral("gksu"),    QStringLiteral("gksudo"),
        QStringLiteral("kdesu"),   QStringLiteral("kdesudo"),  QStringLiteral("su"),      QStringLiteral("runuser"),
        QStringLiteral("sg"),      QStringLiteral("newgrp"),   QStringLiteral("nsenter"), QStringLiteral("capsh"),
        QStringLiteral("setcap"),  QStringLiteral("visudo"),   QStringLiteral("vipw"),    QStringLiteral("vigr"),
    };
    return names;
}

// The same programs named inside code an interpreter runs. `su` only before
// what follows a program name in a command (a space, a quote, a bracket).
const QRegularExpression &raiserInCode()
{
    static const QRegularExpression pattern(QStringLiteral(
        "(?<![\\w.-])(sudo|sudoedit|sudo-rs|doas|pkexec|run0|gksudo?|kdesudo?|runuser|nsenter|capsh|setcap|visudo)"
        "(?![\\w-])|(?<![\\w.-])su(?=[\\s'\",\\])])"));
    return pattern;
}

// The files whose contents grant rights.
bool grantsRights(const QString &path)
{
    static const char *const files[] = {
        "/etc/sudoers",  "/etc/doas.conf", "/etc/passwd",    "/etc/shadow",          "/etc/group",
        "/etc/gshadow",  "/etc/subuid",    "/etc/subgid",    "/etc/polkit-1",        "/usr/share/polkit-1",
        "/etc/pam.d",    "/etc/security",  "/etc/ld.so.preload",
    };
    QString p = path;
    if (p.startsWith(u'/'))
        p = QDir::cleanPath(p);
    for (const char *file : files) {
        const QLatin1String f(file);
        if (p == f || (p.startsWith(f) && (p.at(f.size()) == u'/' || p.at(f.size()) == u'.' || p.at(f.size()) == u'-')))
            return true;
    }
    // Reached from the folder the line changed into (cd /etc; … sudoers).
    const QString name = QFileInfo(p).fileName();
    return name == QLatin1String("sudoers") || p.contains(QLatin1String("sudoers.d/"))
        || name == QLatin1String("doas.conf");
}

// The arguments that are no options, after the options that take a value
// (letters in `withValue`); after "--", everything.
QStringList operandsOf(const QStringList &args, QLatin1String withValue)
{
    QStringList result;
    for (qsizetype k = 0; k < args.size(); ++k) {
        const QString &a = args[k];
        if (a == QLatin1String("--")) {
            result.append(args.mid(k + 1));
            break;
        }
        if (a.size() > 1 && a[0] == u'-') {
            if (!a.startsWith(QLatin1String("--"))) {
                for (qsizetype c = 1; c < a.size(); ++c) {
                    if (withValue.contains(a[c])) {
                        if (c + 1 == a.size())
                            ++k;
                        break;
                    }
                }
            }
            continue;
        }
        result.append(a);
    }
    return result;
}

// What a mode sets of the set-user and set-group bits: 2 for set-user (4755,
// u+s, +s, a+rs), 1 for set-group only (2755, g+s), 0 for neither.
int idBits(const QString &mode)
{
    static const QRegularExpression numeric(QStringLiteral("^[0-7]{4,}$"));
    if (numeric.match(mode).hasMatch()) {
        const int special = mode.at(mode.size() - 4).digitValue();
        return (special & 4) ? 2 : (special & 2) ? 1 : 0;
    }
    static const QRegularExpression clause(QStringLiteral("^([ugoa]*)[-+=][rwxXstugo]*([-+=][rwxXstugo]*)*$"));
    static const QRegularExpression adds(QStringLiteral("[+=][rwxXtugo]*s"));
    int bits = 0;
    for (const QString &part : mode.split(u',')) {
        const QRegularExpressionMatch match = clause.match(part);
        if (!match.hasMatch() || !adds.match(part).hasMatch())
            continue;
        const QString who = match.captured(1);
        if (who.isEmpty() || who.contains(u'u') || who.contains(u'a'))
            bits = 2;
        else if (who.contains(u'g'))
            bits = std::max(bits, 1);
    }
    return bits;
}

// Every path is a folder that exists (a set-group bit on a folder only
// makes new files inherit its group).
bool allFolders(const QStringList &paths)
{
    for (QString path : paths) {
        if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
            path = QDir::homePath() + path.mid(1);
        if (!path.startsWith(u'/') || !QFileInfo(path).isDir())
            return false;
    }
    return !paths.isEmpty();
}

bool givesIdBit(const SimpleCommand &command, const QString &program)
{
    const QStringList &args = command.arguments;
    if (program == QLatin1String("chmod")) {
        // The mode is the first word that is no option (-s and -x are modes).
        static const QRegularExpression option(QStringLiteral("^-[Rcfv]+$"));
        QStringList words;
        for (const QString &a : args)
            if (!a.startsWith(QLatin1String("--")) && !option.match(a).hasMatch())
                words.append(a);
        if (words.isEmpty())
            return false;
        const int bits = idBits(words.first());
        return bits == 2 || (bits == 1 && !allFolders(words.mid(1)));
    }
    if (program == QLatin1String("install") || program == QLatin1String("ginstall")) {
        for (qsizetype k = 0; k < args.size(); ++k) {
            const QString &a = args[k];
            QString mode;
            if ((a == QLatin1String("-m") || a == QLatin1String("--mode")) && k + 1 < args.size())
                mode = args[k + 1];
            else if (a.startsWith(QLatin1String("--mode=")))
                mode = a.mid(7);
            else if (a.startsWith(QLatin1String("-m")) && a.size() > 2)
                mode = a.mid(2);
            if (!mode.isEmpty() && idBits(mode) > 0)
                return true;
        }
    }
    return false;
}

// The files a command writes into that it names in its arguments, for the
// programs that write into files they are given.
QStringList writtenFiles(const SimpleCommand &command, const QString &program)
{
    const QStringList &args = command.arguments;
    static const QSet<QString> writeEveryOperand = {
        QStringLiteral("tee"),    QStringLiteral("sponge"), QStringLiteral("truncate"), QStringLiteral("shred"),
        QStringLiteral("chmod"),  QStringLiteral("chown"),  QStringLiteral("chgrp"),    QStringLiteral("chattr"),
        QStringLiteral("setfacl"), QStringLiteral("setfattr"), QStringLiteral("rm"),    QStringLiteral("unlink"),
        QStringLiteral("vi"),     QStringLiteral("vim"),    QStringLiteral("nvim"),     QStringLiteral("ex"),
        QStringLiteral("ed"),     QStringLiteral("nano"),   QStringLiteral("emacs"),    QStringLiteral("touch"),
        QStringLiteral("patch"),  QStringLiteral("mv"),
    };
    if (writeEveryOperand.contains(program))
        return operandsOf(args, QLatin1String(""));
    if (program == QLatin1String("dd")) {
        QStringList files;
        for (const QString &a : args)
            if (a.startsWith(QLatin1String("of=")))
                files.append(a.mid(3));
        return files;
    }
    if (program == QLatin1String("cp") || program == QLatin1String("ln") || program == QLatin1String("install")
        || program == QLatin1String("ginstall")
        || program == QLatin1String("rsync") || program == QLatin1String("scp")) {
        QStringList files;
        for (qsizetype k = 0; k < args.size(); ++k) {
            if ((args[k] == QLatin1String("-t") || args[k] == QLatin1String("--target-directory")) && k + 1 < args.size())
                files.append(args[k + 1]);
            else if (args[k].startsWith(QLatin1String("--target-directory=")))
                files.append(args[k].section(u'=', 1));
        }
        const QStringList operands = operandsOf(args, QLatin1String("tSmogeBfT"));
        if (!operands.isEmpty())
            files.append(operands.last());
        return files;
    }
    // In-place editors of the stream editors and interpreters.
    if (program == QLatin1String("sed") || program == QLatin1String("gsed") || program.startsWith(QLatin1String("perl"))
        || program.startsWith(QLatin1String("ruby"))) {
        for (const QString &a : args)
            if (a.startsWith(QLatin1String("--in-place")) || (a.size() > 1 && a[0] == u'-' && a[1] != u'-'
                                                               && a.mid(1).contains(u'i')))
                return operandsOf(args, QLatin1String("ef"));
    }
    return {};
}

bool writesIntoRightsFiles(const SimpleCommand &command, const QString &program)
{
    for (const CommandReader::Redirection &r : command.redirections)
        if (r.op.contains(u'>') && !r.op.startsWith(u'<') && grantsRights(r.target))
            return true;
    const QStringList files = writtenFiles(command, program);
    return std::any_of(files.cbegin(), files.cend(), grantsRights);
}

bool interpreter(const QString &program)
{
    static const QRegularExpression names(QStringLiteral(
        "^((python|pypy)[0-9.]*|perl[0-9.]*|ruby[0-9.]*|node|nodejs|bun|deno|php[0-9.]*|lua[0-9.]*|luajit|"
        "[gmn]?awk|busybox|tclsh[0-9.]*|wish[0-9.]*|expect|rscript|julia|osascript)$"));
    return names.match(program).hasMatch();
}

// unshare with a user namespace: the command runs as root of a namespace of
// its own (-r, --map-root-user), with every capability there, which opens
// the kernel's namespaced interfaces to it. util-linux takes any unique
// beginning of a long option (--us is --user, --map-r --map-root-user); an
// option it would not take is read as the worse one.
bool unshareUserNamespace(const QStringList &args)
{
    static const QSet<QString> withValue = {QStringLiteral("propagation"), QStringLiteral("setgroups"),
                                            QStringLiteral("root"),        QStringLiteral("wd"),
                                            QStringLiteral("setuid"),      QStringLiteral("setgid")};
    for (qsizetype k = 0; k < args.size(); ++k) {
        const QString &a = args[k];
        if (a == QLatin1String("--") || a.size() < 2 || a[0] != u'-')
            return false; // the command begins
        if (a.startsWith(QLatin1String("--"))) {
            const QString name = a.mid(2).section(u'=', 0, 0);
            if (name.size() >= 2 && (QStringLiteral("user").startsWith(name) || name.startsWith(QLatin1String("ma"))))
                return true;
            if (!a.contains(u'=') && withValue.contains(name))
                ++k;
            continue;
        }
        for (qsizetype c = 1; c < a.size(); ++c) {
            if (a[c] == u'r' || a[c] == u'U' || a[c] == u'c')
                return true;
            if (QStringView(u"SGRw").contains(a[c])) {
                if (c + 1 == a.size())
                    ++k;
                break;
            }
        }
    }
    return false;
}

// bwrap mapping root into its user namespace (--uid 0, --gid 0), and
// firejail joining another sandbox's namespaces (as nsenter does).
bool sandboxRaises(const QString &program, const QStringList &args)
{
    if (program == QLatin1String("bwrap")) {
        for (qsizetype k = 0; k + 1 < args.size(); ++k)
            if ((args[k] == QLatin1String("--uid") || args[k] == QLatin1String("--gid")) && args[k + 1] == QLatin1String("0"))
                return true;
        return false;
    }
    if (program == QLatin1String("firejail")) {
        return std::any_of(args.begin(), args.end(),
                           [](const QString &a) { return a.startsWith(QLatin1String("--join")); });
    }
    return false;
}

// The text of base64 pieces written out in a line (what `echo … | base64 -d`
// would give), decoded again while they decode into base64 themselves.
QStringList decodedPieces(const QString &line, int depth = 0)
{
    static const QRegularExpression piece(QStringLiteral("[A-Za-z0-9+/]{8,}={0,2}"));
    QStringList texts;
    if (depth > 2)
        return texts;
    QRegularExpressionMatchIterator matches = piece.globalMatch(line);
    while (matches.hasNext()) {
        const QByteArray decoded = QByteArray::fromBase64(matches.next().captured().toLatin1());
        const QString text = QString::fromUtf8(decoded);
        texts.append(text);
        texts.append(decodedPieces(text, depth + 1));
    }
    return texts;
}

// ---------------------------------------------------------------------------
// Other machines.

QString currentUser()
{
    if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

bool thisMachine(QString host)
{
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    host = host.toLower();
    static const QSet<QString> local = {QStringLiteral("localhost"), QStringLiteral("localhost.localdomain"),
                                        QStringLiteral("ip6-localhost"), QStringLiteral("ip6-loopback"),
                                        QStringLiteral("::1"), QStringLiteral("0.0.0.0")};
    if (local.contains(host) || host.startsWith(QLatin1String("127.")))
        return true;
    const QString own = QSysInfo::machineHostName().toLower();
    return !own.isEmpty() && (host == own || host.section(u'.', 0, 0) == own);
}

// Where ssh, sftp or scp connects: the user (empty when none is given) and
// the host.
struct Destination {
    QString user;
    QString host;
};

Destination destinationOf(QString text, const QString &loginName)
{
    if (text.startsWith(QLatin1String("ssh://")) || text.startsWith(QLatin1String("sftp://"))
        || text.startsWith(QLatin1String("scp://"))) {
        text = text.section(QLatin1String("://"), 1);
        text = text.section(u'/', 0, 0);
        if (!text.startsWith(u'[') && text.count(u':') == 1)
            text = text.section(u':', 0, 0); // a port
    }
    Destination d;
    d.user = loginName;
    if (const qsizetype at = text.lastIndexOf(u'@'); at >= 0) {
        d.user = text.left(at);
        text = text.mid(at + 1);
    }
    d.host = text;
    return d;
}

// The destinations one command connects to; empty when it connects nowhere.
QList<Destination> destinations(const SimpleCommand &command)
{
    const QString program = programInLowerCase(command);
    const QStringList &args = command.arguments;
    const bool ssh = program == QLatin1String("ssh") || program == QLatin1String("slogin");
    const bool sftp = program == QLatin1String("sftp");
    const bool scp = program == QLatin1String("scp");
    if (!ssh && !sftp && !scp)
        return {};
    const QLatin1String withValue = ssh ? QLatin1String("BbcDEeFIiJLlmOoPpQRSWw")
        : sftp                          ? QLatin1String("aBbcDFiJloPRSsX")
                                        : QLatin1String("cDFiJloPSX");
    QString loginName;
    for (qsizetype k = 0; k < args.size(); ++k) {
        const QString &a = args[k];
        if (a == QLatin1String("--"))
            break;
        if (a.size() < 2 || a[0] != u'-')
            continue;
        for (qsizetype c = 1; c < a.size(); ++c) {
            if (ssh && (a[c] == u'V' || a[c] == u'G' || a[c] == u'Q'))
                return {}; // prints, connects nowhere
            if (!withValue.contains(a[c]))
                continue;
            const QString value = c + 1 < a.size() ? a.mid(c + 1) : (k + 1 < args.size() ? args[k + 1] : QString());
            if (a[c] == u'l' && ssh)
                loginName = value;
            if (a[c] == u'o' && value.startsWith(QLatin1String("user="), Qt::CaseInsensitive))
                loginName = value.section(u'=', 1).trimmed();
            if (a[c] == u'o' && value.startsWith(QLatin1String("user "), Qt::CaseInsensitive))
                loginName = value.section(u' ', 1).trimmed();
            break;
        }
    }
    const QStringList operands = operandsOf(args, withValue);
    QList<Destination> found;
    if (ssh || sftp) {
        if (!operands.isEmpty())
            found.append(destinationOf(operands.first(), loginName));
        return found;
    }
    // scp: [user@]host:path (no slash before the colon) or scp://…
    static const QRegularExpression remote(QStringLiteral("^(?:([^/@:]+)@)?(\\[[^\\]/]+\\]|[^/:\\[]+):"));
    for (const QString &operand : operands) {
        if (operand.startsWith(QLatin1String("scp://"))) {
            found.append(destinationOf(operand, loginName));
            continue;
        }
        const QRegularExpressionMatch match = remote.match(operand);
        if (match.hasMatch())
            found.append(Destination{match.captured(1).isEmpty() ? loginName : match.captured(1), match.captured(2)});
    }
    return found;
}

bool rightsOfAnotherUserHere(const SimpleCommand &command)
{
    for (const Destination &d : destinations(command))
        if (thisMachine(d.host) && !d.user.isEmpty() && d.user != currentUser())
            return true;
    return false;
}

// The name a raising program is refused under: sudo for each of its forms.
QString raiserName(const QString &program)
{
    const QString name = program.toLower();
    return name.startsWith(QLatin1String("sudo")) ? QStringLiteral("sudo") : name;
}

// What the command does that raises its rights, as the refusal names it;
// empty when nothing.
QString whatRaises(const SimpleCommand &command)
{
    const QString program = programInLowerCase(command);
    const QStringList &args = command.arguments;
    if (raisers().contains(program))
        return raiserName(program);
    // systemd-run in every form hands the command to a service manager,
    // which runs it outside the program's reach, as any user it is told.
    if (program == QLatin1String("systemd-run"))
        return QStringLiteral("starting a service outside Tarnbolt");
    if (program == QLatin1String("unshare") && unshareUserNamespace(args))
        return QStringLiteral("creating a user namespace");
    if (sandboxRaises(program, args))
        return program == QLatin1String("bwrap") ? QStringLiteral("mapping root into a sandbox")
                                                 : QStringLiteral("joining another sandbox");
    if (program == QLatin1String("machinectl")) {
        const QStringList rest = operandsOf(args, QLatin1String("HMpo"));
        if (!rest.isEmpty() && (rest[0] == QLatin1String("shell") || rest[0] == QLatin1String("login")))
            return QStringLiteral("opening a session through machinectl");
    }
    if (givesIdBit(command, program))
        return QStringLiteral("setting a set-user or set-group bit");
    if (writesIntoRightsFiles(command, program))
        return QStringLiteral("changing the files that grant rights");
    if (rightsOfAnotherUserHere(command))
        return QStringLiteral("logging in as another user");
    if (interpreter(program)) {
        const QRegularExpressionMatch found = raiserInCode().match(args.join(u'\n'));
        if (found.hasMatch())
            return raiserName(found.captured(1).isEmpty() ? QStringLiteral("su") : found.captured(1));
    }
    return {};
}

// The raising program named in a text (code, a pipe's input, decoded
// base64); empty when none.
QString raiserNamedIn(const QString &text)
{
    const QRegularExpressionMatch found = raiserInCode().match(text);
    if (!found.hasMatch())
        return {};
    return raiserName(found.captured(1).isEmpty() ? QStringLiteral("su") : found.captured(1));
}

// Every word of the line, assignments' values included, as the shell would
// read them, for a line that runs a program named by an expansion.
QString raiserNamedAsWord(const QString &line)
{
    QString spaced = line;
    spaced.replace(u'=', u' ');
    const Reading words = CommandReader::read(spaced);
    for (const SimpleCommand &command : words.commands) {
        if (raisers().contains(programInLowerCase(command)))
            return raiserName(command.program);
        for (const QString &a : command.arguments)
            if (raisers().contains(QFileInfo(a).fileName().toLower()))
                return raiserName(QFileInfo(a).fileName());
    }
    return {};
}

} // namespace

QString rightsRaised(const Reading &reading, const QString &line)
{
    for (const SimpleCommand &command : reading.commands)
        if (const QString what = whatRaises(command); !what.isEmpty())
            return what;
    const bool dynamic = std::any_of(reading.commands.cbegin(), reading.commands.cend(),
                                     [](const SimpleCommand &c) { return c.dynamicProgram; });
    const bool runsInput = std::any_of(reading.commands.cbegin(), reading.commands.cend(),
                                       [](const SimpleCommand &c) { return c.runsInputAsCode; });
    if (dynamic)
        if (const QString named = raiserNamedAsWord(line); !named.isEmpty())
            return named;
    // What a shell, at or batch reads from its input (a pipe, a here-string,
    // a here-document) is text the reading cannot split into commands: any
    // raising program named in it, or in base64 written out in the line, counts.
    if (runsInput)
        if (const QString named = raiserNamedIn(line); !named.isEmpty())
            return named;
    if (!dynamic && !runsInput)
        return {};
    for (const QString &text : decodedPieces(line))
        if (const QString named = raiserNamedIn(text); !named.isEmpty())
            return named;
    return {};
}

bool raisesRights(const Reading &reading, const QString &line)
{
    return !rightsRaised(reading, line).isEmpty();
}

bool reachesAnotherMachine(const Reading &reading)
{
    for (const SimpleCommand &command : reading.commands)
        for (const Destination &d : destinations(command))
            if (!thisMachine(d.host))
                return true;
    return false;
}

bool takesArgumentsAsData(const SimpleCommand &command)
{
    static const QSet<QString> plain = {
        QStringLiteral("echo"),     QStringLiteral("printf"),   QStringLiteral("print"),    QStringLiteral("grep"),
        QStringLiteral("egrep"),    QStringLiteral("fgrep"),    QStringLiteral("zgrep"),    QStringLiteral("rg"),
        QStringLiteral("ag"),       QStringLiteral("ack"),      QStringLiteral("whatis"),   QStringLiteral("apropos"),
        QStringLiteral("head"),     QStringLiteral("tail"),     QStringLiteral("cat"),      QStringLiteral("tac"),
        QStringLiteral("nl"),       QStringLiteral("wc"),       QStringLiteral("cut"),      QStringLiteral("tr"),
        QStringLiteral("ls"),       QStringLiteral("stat"),     QStringLiteral("file"),     QStringLiteral("which"),
        QStringLiteral("whereis"),  QStringLiteral("type"),     QStringLiteral("basename"), QStringLiteral("dirname"),
        QStringLiteral("realpath"), QStringLiteral("readlink"), QStringLiteral("md5sum"),   QStringLiteral("sha1sum"),
        QStringLiteral("sha256sum"), QStringLiteral("sha512sum"), QStringLiteral("b2sum"),  QStringLiteral("cksum"),
        QStringLiteral("cmp"),      QStringLiteral("diff"),     QStringLiteral("test"),     QStringLiteral("["),
        QStringLiteral("[["),       QStringLiteral("true"),     QStringLiteral("false"),    QStringLiteral(":"),
        QStringLiteral("pwd"),      QStringLiteral("du"),       QStringLiteral("df"),       QStringLiteral("id"),
        QStringLiteral("whoami"),   QStringLiteral("locate"),   QStringLiteral("plocate"),  QStringLiteral("notify-send"),
        QStringLiteral("column"),   QStringLiteral("od"),       QStringLiteral("hexdump"),  QStringLiteral("strings"),
        QStringLiteral("man"),      QStringLiteral("info"),
    };
    const QString program = programInLowerCase(command);
    if (command.dynamicProgram || command.runsInputAsCode || !plain.contains(program))
        return false;
    if (program == QLatin1String("man") || program == QLatin1String("info")) {
        // man -P/--pager, -H/--html and info's --vi-keys-less options name programs to run.
        for (const QString &a : command.arguments)
            if (a.startsWith(QLatin1String("-P")) || a.startsWith(QLatin1String("--pager"))
                || a.startsWith(QLatin1String("-H")) || a.startsWith(QLatin1String("--html"))
                || a.startsWith(QLatin1String("--browser")) || (a.size() > 1 && a[0] == u'-' && a[1] != u'-'
                                                                 && (a.contains(u'P') || a.contains(u'H'))))
                return false;
    }
    return true;
}

} // namespace tarnbolt::AgentTools
