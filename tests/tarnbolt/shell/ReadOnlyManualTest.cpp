// The read-only table against the programs themselves: every option, and
// every subcommand, that a program of the table names in its own --help (or
// manual) on this machine is one its row lists, either as one it may take
// or as one it may not; and every option a row lets through is one the
// program names. A program's new option (an update, another build) so
// fails here before it could pass a line plain unseen.

#include "tarnbolt/shell/CommandReadOnly.h"

#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace tarnbolt::AgentTools {
namespace {

// What a program says of itself.
struct Manual {
    QSet<QString> options;  // -x, --long, and xclip's -long
    QSet<QString> commands; // subcommands (gsettings, gio, xdotool)
    QSet<QString> bsd;      // ps's options without a dash
    QString problem;        // why it could not be read
};

QString output(const QStringList &argv)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("200"));
    environment.insert(QStringLiteral("COLUMNS"), QStringLiteral("200"));
    environment.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(environment);
    process.start(argv.first(), argv.mid(1));
    if (!process.waitForFinished(30000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
}

void addOptions(const QString &text, QSet<QString> &into)
{
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])(--?[A-Za-z0-9?][\\w-]*)"));
    for (auto match = option.globalMatch(text); match.hasNext();)
        into.insert(match.next().captured(1));
}

// The names listed under a "Commands:" heading, one a line.
void addCommands(const QString &text, QSet<QString> &into)
{
    static const QRegularExpression name(QStringLiteral("^\\s+([a-z][a-z_-]*)(\\s|$)"));
    bool listing = false;
    for (const QString &line : text.split(u'\n')) {
        if (line.trimmed().endsWith(QLatin1String("ommands:"))) {
            listing = true;
            continue;
        }
        if (line.trimmed().isEmpty()) {
            listing = false;
            continue;
        }
        if (const QRegularExpressionMatch match = name.match(line); listing && match.hasMatch())
            into.insert(match.captured(1));
    }
}

// The options of a builtin of zsh, from its synopsis in the manual
// ("echo [ -neE ] [ arg ... ]", "printf [ -v name ] format [ arg ... ]").
void addBuiltinOptions(const QString &builtin, QString &problem, QSet<QString> &into)
{
    static const QString manual = output({QStringLiteral("man"), QStringLiteral("-P"), QStringLiteral("cat"),
                                          QStringLiteral("zshbuiltins")});
    const QRegularExpression synopsis(QStringLiteral("^       ") + QRegularExpression::escape(builtin)
                                          + QStringLiteral(" (.*)$"),
                                      QRegularExpression::MultilineOption);
    static const QRegularExpression group(QStringLiteral("\\[ -([A-Za-z]+)( [a-z]+)? \\]"));
    bool found = false;
    for (auto line = synopsis.globalMatch(manual); line.hasNext();) {
        found = true;
        for (auto match = group.globalMatch(line.next().captured(1)); match.hasNext();)
            for (const QChar letter : match.next().captured(1))
                into.insert(QStringLiteral("-") + letter);
    }
    if (!found)
        problem = QStringLiteral("no synopsis of ") + builtin + QStringLiteral(" in zshbuiltins(1)");
}

Manual manualOf(const ReadOnlyProgram &row)
{
    Manual manual;
    const QString &name = row.name;
    static const QSet<QString> builtins = {QStringLiteral("echo"),  QStringLiteral("printf"), QStringLiteral("cd"),
                                           QStringLiteral("true"),  QStringLiteral("false"),  QStringLiteral(":"),
                                           QStringLiteral("test"),  QStringLiteral("["),      QStringLiteral("wait"),
                                           QStringLiteral("disown")};
    if (builtins.contains(name)) {
        addBuiltinOptions(name, manual.problem, manual.options);
        return manual;
    }
    if (QStandardPaths::findExecutable(name).isEmpty()) {
        manual.problem = name + QStringLiteral(" is not installed (scripts/install-deps.sh --tests)");
        return manual;
    }
    const auto man = [](const QString &page) {
        return output({QStringLiteral("man"), QStringLiteral("-P"), QStringLiteral("cat"), page});
    };
    QString text;
    if (name == QLatin1String("ps")) {
        text = output({name, QStringLiteral("--help"), QStringLiteral("all")});
        // Options without a dash stand alone in the first column (" a  all with tty").
        static const QRegularExpression bsd(QStringLiteral("^\\s{1,3}(?:-[A-Za-z], )?([A-Za-z])(,|\\s)"),
                                            QRegularExpression::MultilineOption);
        for (auto match = bsd.globalMatch(text); match.hasNext();)
            manual.bsd.insert(match.next().captured(1));
    } else if (name == QLatin1String("pidof")) {
        text = man(name);
    } else if (name == QLatin1String("gsettings")) {
        text = output({name, QStringLiteral("help")});
        addCommands(text, manual.commands);
    } else if (name == QLatin1String("gio")) {
        addCommands(output({name, QStringLiteral("help")}), manual.commands);
        text = output({name, QStringLiteral("help"), QStringLiteral("open")});
    } else if (name == QLatin1String("xdotool")) {
        // Its commands without a display; their options from its manual.
        addCommands(output({name, QStringLiteral("--help")}), manual.commands);
        text = man(name);
    } else if (name == QLatin1String("xclip")) {
        text = output({name, QStringLiteral("-help")});
    } else if (name == QLatin1String("notify-send")) {
        text = output({name, QStringLiteral("--help-all")});
    } else {
        text = output({name, QStringLiteral("--help")});
    }
    if (text.trimmed().isEmpty() && manual.commands.isEmpty())
        manual.problem = name + QStringLiteral(" printed no help");
    addOptions(text, manual.options);
    return manual;
}

// What a manual names that is no option of the program: examples and
// other programs in its prose.
const QHash<QString, QSet<QString>> &prose()
{
    static const QHash<QString, QSet<QString>> words = {
        {QStringLiteral("whoami"), {QStringLiteral("-un")}},   // "Same as id -un"
        {QStringLiteral("id"), {QStringLiteral("-ugG")}},      // "without -ugG"
        {QStringLiteral("df"), {QStringLiteral("-BM")}},       // an example of -B
        {QStringLiteral("cat"), {QStringLiteral("-vE"), QStringLiteral("-vET"), QStringLiteral("-vT")}}, // what -e, -A, -t stand for
        {QStringLiteral("cut"), {QStringLiteral("-M")}},       // a range "-M"
        {QStringLiteral("nice"), {QStringLiteral("-20")}},     // a niceness
        {QStringLiteral("timeout"), {QStringLiteral("-l")}},   // "kill -l"
        {QStringLiteral("xdotool"), {QStringLiteral("-1"), QStringLiteral("-pm"), QStringLiteral("-lock"),
                                     QStringLiteral("--lock")}}, // a default, xmodmap -pm, screensavers' own
    };
    return words;
}

// Whether the row knows the option its manual names, as allowed or refused.
bool known(const ReadOnlyProgram &row, const QString &option)
{
    if (row.refused.contains(option) || row.commands.contains(option) || prose().value(row.name).contains(option))
        return true;
    if (option.startsWith(QLatin1String("--")))
        return row.longFlags.contains(option.mid(2)) || row.longWithValue.contains(option.mid(2));
    if (row.numericOption && option == QLatin1String("-NUM"))
        return true;
    return option.size() == 2 && (row.flags.contains(option[1]) || row.withValue.contains(option[1]));
}

TEST(ReadOnlyManual, EveryOptionTheProgramsNameIsKnownToTheirRow)
{
    for (const ReadOnlyProgram &row : readOnlyTable()) {
        SCOPED_TRACE(row.name.toStdString());
        const Manual manual = manualOf(row);
        ASSERT_TRUE(manual.problem.isEmpty()) << manual.problem.toStdString();
        QStringList unknown;
        for (const QString &option : manual.options)
            if (!known(row, option))
                unknown.append(option);
        for (const QString &command : manual.commands)
            if (!row.commands.contains(command) && !row.refused.contains(command))
                unknown.append(command);
        for (const QString &letter : manual.bsd)
            if (!row.bsdFlags.contains(letter) && !row.bsdWithValue.contains(letter))
                unknown.append(letter);
        unknown.sort();
        EXPECT_TRUE(unknown.isEmpty()) << "named by the program, unknown to its row: "
                                       << unknown.join(u' ').toStdString();

        // And the row lets through nothing the program does not name.
        QStringList unnamed;
        for (const QChar letter : row.flags + row.withValue)
            if (!manual.options.contains(QStringLiteral("-") + letter))
                unnamed.append(QStringLiteral("-") + letter);
        for (const QString &name : row.longFlags + row.longWithValue)
            if (!manual.options.contains(QStringLiteral("--") + name))
                unnamed.append(QStringLiteral("--") + name);
        for (const QChar letter : row.bsdFlags + row.bsdWithValue)
            if (!manual.bsd.contains(letter))
                unnamed.append(letter);
        for (const QString &command : row.commands) {
            // xclip reads a unique beginning of its options: the row's
            // spelling begins one it names and none it refuses.
            const bool beginsNamed = row.name == QLatin1String("xclip")
                && std::any_of(manual.options.begin(), manual.options.end(),
                               [&](const QString &named) { return named.startsWith(command); })
                && std::none_of(row.refused.begin(), row.refused.end(),
                                [&](const QString &refused) { return refused.startsWith(command); });
            if (!manual.commands.contains(command) && !manual.options.contains(command) && !beginsNamed)
                unnamed.append(command);
        }
        unnamed.sort();
        EXPECT_TRUE(unnamed.isEmpty()) << "let through by the row, not named by the program: "
                                       << unnamed.join(u' ').toStdString();
    }
}

} // namespace
} // namespace tarnbolt::AgentTools
