#include "tarnbolt/shell/CommandReader.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <deque>
#include <optional>
#include <vector>

namespace tarnbolt::CommandReader {

namespace {

// How each character of a word came to be: written unquoted (it can still
// take part in brace expansion, assignments and zsh's =cmd), quoted, or part
// of an expansion whose value the reading cannot know.
enum Kind : quint8 { Active, Quoted, Expanded };

struct Word {
    QString text;
    std::vector<quint8> kinds;
    bool present = false; // '' is a word, an empty backslash-newline is not

    void add(QChar c, Kind kind)
    {
        text.append(c);
        kinds.push_back(kind);
        present = true;
    }
    void add(QStringView part, Kind kind)
    {
        for (QChar c : part)
            add(c, kind);
        present = true;
    }
    bool allActive() const
    {
        for (quint8 kind : kinds)
            if (kind != Active)
                return false;
        return true;
    }
    bool isPlain(QLatin1String literal) const { return allActive() && text == literal; }
    bool hasExpansion(qsizetype from = 0) const
    {
        for (size_t k = size_t(from); k < kinds.size(); ++k)
            if (kinds[k] == Expanded)
                return true;
        return false;
    }
};

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

bool isNameStart(QChar c)
{
    return c == u'_' || (c.unicode() < 128 && c.isLetter());
}

bool isNameChar(QChar c)
{
    return isNameStart(c) || (c >= u'0' && c <= u'9');
}

// ---------------------------------------------------------------------------
// Brace expansion: {a,b,c} and {1..9}, {a..e}, {01..10..2}; braces that are
// quoted or hold neither a top-level comma nor a sequence stay as written.

struct BraceSpan {
    qsizetype open = -1;
    qsizetype close = -1;
    QList<qsizetype> commas; // top-level commas inside
};

std::optional<QStringList> sequence(const QString &inside)
{
    static const QRegularExpression numbers(QStringLiteral("^(-?\\d{1,9})\\.\\.(-?\\d{1,9})(?:\\.\\.(-?\\d{1,9}))?$"));
    static const QRegularExpression letters(QStringLiteral("^([A-Za-z])\\.\\.([A-Za-z])$"));
    if (const QRegularExpressionMatch m = letters.match(inside); m.hasMatch()) {
        const char16_t a = m.captured(1).at(0).unicode(), b = m.captured(2).at(0).unicode();
        QStringList out;
        for (int c = a;; c += a <= b ? 1 : -1) {
            out.append(QString(QChar(c)));
            if (c == b)
                break;
        }
        return out;
    }
    const QRegularExpressionMatch m = numbers.match(inside);
    if (!m.hasMatch())
        return std::nullopt;
    const qint64 a = m.captured(1).toLongLong(), b = m.captured(2).toLongLong();
    qint64 step = m.captured(3).isEmpty() ? 1 : qAbs(m.captured(3).toLongLong());
    if (step == 0)
        step = 1;
    if ((qAbs(b - a) / step) + 1 > kMaxBraceWords)
        return QStringList(); // too many: the caller gives up
    const bool padded = (m.captured(1).startsWith(u'0') && m.captured(1).size() > 1)
        || (m.captured(2).startsWith(u'0') && m.captured(2).size() > 1);
    const int width = padded ? int(qMax(m.captured(1).size(), m.captured(2).size())) : 0;
    QStringList out;
    for (qint64 v = a; a <= b ? v <= b : v >= b; v += a <= b ? step : -step)
        out.append(QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0')));
    return out;
}

std::optional<BraceSpan> firstBrace(const Word &w)
{
    const qsizetype n = w.text.size();
    for (qsizetype open = 0; open < n; ++open) {
        if (w.text[open] != u'{' || w.kinds[size_t(open)] != Active)
            continue;
        BraceSpan span{open, -1, {}};
        int level = 0;
        for (qsizetype k = open + 1; k < n; ++k) {
            if (w.kinds[size_t(k)] != Active)
                continue;
            if (w.text[k] == u'{') {
                ++level;
            } else if (w.text[k] == u'}') {
                if (level == 0) {
                    span.close = k;
                    break;
                }
                --level;
            } else if (w.text[k] == u',' && level == 0) {
                span.commas.append(k);
            }
        }
        if (span.close < 0)
            continue;
        if (!span.commas.isEmpty() || sequence(w.text.mid(open + 1, span.close - open - 1)))
            return span;
    }
    return std::nullopt;
}

Word slice(const Word &w, qsizetype from, qsizetype to)
{
    Word out;
    out.present = true;
    out.text = w.text.mid(from, to - from);
    out.kinds.assign(w.kinds.begin() + from, w.kinds.begin() + to);
    return out;
}

Word joined(const Word &a, const Word &b, const Word &c)
{
    Word out = a;
    out.text += b.text + c.text;
    out.kinds.insert(out.kinds.end(), b.kinds.begin(), b.kinds.end());
    out.kinds.insert(out.kinds.end(), c.kinds.begin(), c.kinds.end());
    out.present = true;
    return out;
}

// The words of `w` after brace expansion; nullopt when there would be more
// than kMaxBraceWords.
std::optional<QList<Word>> expandBraces(const Word &w)
{
    if (!w.text.contains(u'{'))
        return QList<Word>{w};
    QList<Word> done;
    std::deque<Word> work{w};
    qsizetype steps = 0;
    while (!work.empty()) {
        if (++steps > 4 * kMaxBraceWords || done.size() + qsizetype(work.size()) > kMaxBraceWords)
            return std::nullopt;
        Word next = std::move(work.front());
        work.pop_front();
        const std::optional<BraceSpan> span = firstBrace(next);
        if (!span) {
            done.append(std::move(next));
            continue;
        }
        const Word before = slice(next, 0, span->open);
        const Word after = slice(next, span->close + 1, next.text.size());
        QList<Word> parts;
        if (!span->commas.isEmpty()) {
            qsizetype from = span->open + 1;
            for (qsizetype comma : span->commas) {
                parts.append(slice(next, from, comma));
                from = comma + 1;
            }
            parts.append(slice(next, from, span->close));
        } else {
            const QStringList items = *sequence(next.text.mid(span->open + 1, span->close - span->open - 1));
            if (items.isEmpty())
                return std::nullopt;
            for (const QString &item : items) {
                Word part;
                part.add(item, Quoted);
                parts.append(part);
            }
        }
        if (done.size() + qsizetype(work.size()) + parts.size() > kMaxBraceWords)
            return std::nullopt;
        for (auto it = parts.crbegin(); it != parts.crend(); ++it)
            work.push_front(joined(before, *it, after));
    }
    return done;
}

// ---------------------------------------------------------------------------
// Simple commands and what runs inside them.

bool isAssignment(const Word &w)
{
    const QString &t = w.text;
    qsizetype k = 0;
    if (t.isEmpty() || !isNameStart(t[0]) || w.kinds[0] != Active)
        return false;
    while (k < t.size() && isNameChar(t[k]) && w.kinds[size_t(k)] == Active)
        ++k;
    if (k < t.size() && t[k] == u'[' && w.kinds[size_t(k)] == Active) {
        const qsizetype close = t.indexOf(u']', k);
        if (close < 0)
            return false;
        k = close + 1;
    }
    if (k < t.size() && t[k] == u'+' && w.kinds[size_t(k)] == Active)
        ++k;
    return k < t.size() && t[k] == u'=' && w.kinds[size_t(k)] == Active;
}

bool isAssignmentText(const QString &t)
{
    static const QRegularExpression assignment(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*="));
    return assignment.match(t).hasMatch();
}

// How a wrapper's options are read before the command it runs: the short
// options and long options that take a value (as the next word unless
// attached), and how many operands come before the command.
struct WrapperSyntax {
    WrapperSyntax(const char *shortWithValue = "", QSet<QString> longWithValue = {}, int operandsBefore = 0)
        : shortWithValue(shortWithValue), longWithValue(std::move(longWithValue)), operandsBefore(operandsBefore)
    {
    }
    const char *shortWithValue;
    QSet<QString> longWithValue;
    int operandsBefore;
};

const QHash<QString, WrapperSyntax> &wrappers()
{
    static const QHash<QString, WrapperSyntax> table = {
        {QStringLiteral("nohup"), {}},
        {QStringLiteral("time"), {"fo", {QStringLiteral("format"), QStringLiteral("output")}}},
        {QStringLiteral("builtin"), {}},
        {QStringLiteral("exec"), {"a"}},
        {QStringLiteral("nice"), {"n", {QStringLiteral("adjustment")}}},
        {QStringLiteral("ionice"), {"cnpPu", {QStringLiteral("class"), QStringLiteral("classdata")}}},
        {QStringLiteral("timeout"), {"ks", {QStringLiteral("kill-after"), QStringLiteral("signal")}, 1}},
        {QStringLiteral("stdbuf"), {"ioe", {QStringLiteral("input"), QStringLiteral("output"), QStringLiteral("error")}}},
        {QStringLiteral("setsid"), {}},
        {QStringLiteral("sudo"),
         {"ugpCDrtUTR",
          {QStringLiteral("user"), QStringLiteral("group"), QStringLiteral("prompt"), QStringLiteral("close-from"),
           QStringLiteral("chdir"), QStringLiteral("role"), QStringLiteral("type"), QStringLiteral("other-user"),
           QStringLiteral("command-timeout"), QStringLiteral("chroot"), QStringLiteral("host")}}},
        {QStringLiteral("doas"), {"uC"}},
        {QStringLiteral("pkexec"), {"", {QStringLiteral("user")}}},
        {QStringLiteral("run0"),
         {"upD",
          {QStringLiteral("user"), QStringLiteral("group"), QStringLiteral("unit"), QStringLiteral("property"),
           QStringLiteral("description"), QStringLiteral("slice"), QStringLiteral("nice"), QStringLiteral("chdir"),
           QStringLiteral("setenv"), QStringLiteral("machine"), QStringLiteral("background")}}},
        {QStringLiteral("systemd-run"),
         {"upEHM",
          {QStringLiteral("unit"), QStringLiteral("property"), QStringLiteral("description"), QStringLiteral("slice"),
           QStringLiteral("uid"), QStringLiteral("gid"), QStringLiteral("nice"), QStringLiteral("working-directory"),
           QStringLiteral("setenv"), QStringLiteral("host"), QStringLiteral("machine"), QStringLiteral("service-type"),
           QStringLiteral("on-active"), QStringLiteral("on-boot"), QStringLiteral("on-startup"),
           QStringLiteral("on-unit-active"), QStringLiteral("on-unit-inactive"), QStringLiteral("on-calendar"),
           QStringLiteral("timer-property"), QStringLiteral("path-property"), QStringLiteral("socket-property")}}},
        {QStringLiteral("gksudo"), {"u"}},
        {QStringLiteral("gksu"), {"u"}},
        {QStringLiteral("kdesu"), {"u"}},
        {QStringLiteral("kdesudo"), {"u"}},
        {QStringLiteral("busybox"), {}},
        {QStringLiteral("repeat"), {"", {}, 1}},
        {QStringLiteral("chroot"), {"", {QStringLiteral("userspec"), QStringLiteral("groups")}, 1}},
        {QStringLiteral("taskset"), {"", {}, 1}},
        {QStringLiteral("chrt"), {"TPD", {}, 1}},
        {QStringLiteral("unbuffer"), {}},
        {QStringLiteral("caffeinate"), {"tw"}},
        {QStringLiteral("systemd-inhibit"),
         {"", {QStringLiteral("what"), QStringLiteral("who"), QStringLiteral("why"), QStringLiteral("mode")}}},
        {QStringLiteral("strace"), {"abeEIoOpPsSuX", {QStringLiteral("output")}}},
        {QStringLiteral("ltrace"), {"aAenopsuxX", {QStringLiteral("output")}}},
        {QStringLiteral("nocorrect"), {}},
        {QStringLiteral("noglob"), {}},
        {QStringLiteral("-"), {}},
        {QStringLiteral("coproc"), {}},
        {QStringLiteral("eatmydata"), {}},
        {QStringLiteral("fakeroot"), {"lsi"}},
        {QStringLiteral("chronic"), {}},
        {QStringLiteral("ifne"), {}},
        {QStringLiteral("catchsegv"), {}},
        {QStringLiteral("torsocks"), {"upaP"}},
        {QStringLiteral("proxychains"), {"f"}},
        {QStringLiteral("proxychains4"), {"f"}},
        {QStringLiteral("firejail"), {}},
        {QStringLiteral("dbus-run-session"), {"", {QStringLiteral("config-file"), QStringLiteral("dbus-daemon")}}},
        {QStringLiteral("xvfb-run"),
         {"efnps", {QStringLiteral("error-file"), QStringLiteral("auth-file"), QStringLiteral("server-num"),
                    QStringLiteral("server-args"), QStringLiteral("xauth-protocol")}}},
        {QStringLiteral("nsenter"), {"tSG"}},
        {QStringLiteral("unshare"), {}},
        {QStringLiteral("setpriv"), {}},
        {QStringLiteral("prlimit"), {"p"}},
        {QStringLiteral("numactl"), {}},
        {QStringLiteral("valgrind"), {}},
        {QStringLiteral("flatpak-spawn"), {}},
        {QStringLiteral("xargs"),
         {"adEILnPs",
          {QStringLiteral("arg-file"), QStringLiteral("delimiter"), QStringLiteral("max-args"),
           QStringLiteral("max-procs"), QStringLiteral("max-chars")}}},
        {QStringLiteral("flock"), {"wEc", {QStringLiteral("timeout"), QStringLiteral("conflict-exit-code"),
                                           QStringLiteral("command")}, 1}},
    };
    return table;
}

const QSet<QString> &shells()
{
    static const QSet<QString> names = {
        QStringLiteral("sh"),   QStringLiteral("bash"), QStringLiteral("zsh"),   QStringLiteral("dash"),
        QStringLiteral("ksh"),  QStringLiteral("mksh"), QStringLiteral("ash"),   QStringLiteral("yash"),
        QStringLiteral("posh"), QStringLiteral("fish"), QStringLiteral("csh"),   QStringLiteral("tcsh"),
        QStringLiteral("rbash"), QStringLiteral("lksh"), QStringLiteral("oksh"), QStringLiteral("ksh93"),
    };
    return names;
}

// The options of a wrapper read off the front of `args`: where its operands
// begin, and the values given to each option (by its letter or long name).
struct Options {
    qsizetype operands = 0;
    QList<std::pair<QString, QString>> values;
    QSet<QString> flags;
};

Options readOptions(const QStringList &args, const WrapperSyntax &syntax)
{
    Options options;
    const QString withValue = QString::fromLatin1(syntax.shortWithValue);
    qsizetype k = 0;
    while (k < args.size()) {
        const QString &a = args[k];
        if (a == QLatin1String("--")) {
            ++k;
            break;
        }
        if (a.size() < 2 || a[0] != u'-')
            break;
        if (a.startsWith(QLatin1String("--"))) {
            const qsizetype eq = a.indexOf(u'=');
            const QString name = a.mid(2, eq < 0 ? -1 : eq - 2);
            if (eq >= 0) {
                options.values.append({name, a.mid(eq + 1)});
            } else if (syntax.longWithValue.contains(name)) {
                options.values.append({name, k + 1 < args.size() ? args[k + 1] : QString()});
                ++k;
            } else {
                options.flags.insert(name);
            }
            ++k;
            continue;
        }
        for (qsizetype c = 1; c < a.size(); ++c) {
            const QString letter(a[c]);
            if (withValue.contains(a[c])) {
                if (c + 1 < a.size()) {
                    options.values.append({letter, a.mid(c + 1)});
                } else {
                    options.values.append({letter, k + 1 < args.size() ? args[k + 1] : QString()});
                    ++k;
                }
                break;
            }
            options.flags.insert(letter);
        }
        ++k;
    }
    options.operands = qMin(k, args.size());
    return options;
}

QString valueOf(const Options &options, std::initializer_list<const char *> names)
{
    for (const auto &[name, value] : options.values)
        for (const char *wanted : names)
            if (name == QLatin1String(wanted))
                return value;
    return {};
}

bool hasValue(const Options &options, std::initializer_list<const char *> names)
{
    for (const auto &entry : options.values)
        for (const char *wanted : names)
            if (entry.first == QLatin1String(wanted))
                return true;
    return false;
}

QString joinedTexts(const QList<Word> &words, qsizetype from, qsizetype to = -1)
{
    QStringList texts;
    for (qsizetype k = from; k < (to < 0 ? words.size() : to); ++k)
        texts.append(words[k].text);
    return texts.join(u' ');
}

// ---------------------------------------------------------------------------
// The parser.

class Parser {
public:
    Parser(const QString &text, int depth, Reading &out, qsizetype &words)
        : s(text), n(text.size()), depth(depth), out(out), words(words)
    {
    }

    void readAll() { parseList(false); }
    // A here-document's body, which the shell expands like a double-quoted text.
    void readExpansionsOnly()
    {
        Word ignored;
        readDoubleBody(ignored, /*toEnd=*/true);
    }

private:
    struct Pending {
        QList<Word> words;
        QList<Redirection> redirections;
        bool isEmpty() const { return words.isEmpty() && redirections.isEmpty(); }
    };
    struct HereDocument {
        QString delimiter;
        bool stripTabs = false;
        bool quoted = false;
    };

    bool failed() const { return !out.readable; }
    void fail(const char *problem)
    {
        if (out.readable) {
            out.readable = false;
            out.problem = QString::fromLatin1(problem);
        }
    }
    QChar at(qsizetype k) const { return k < n ? s[k] : QChar(); }
    bool startsWithAt(qsizetype k, QLatin1String text) const { return QStringView(s).mid(k).startsWith(text); }

    void skipBlanks()
    {
        while (i < n) {
            if (isBlank(s[i]))
                ++i;
            else if (s[i] == u'\\' && at(i + 1) == u'\n')
                i += 2;
            else
                break;
        }
    }

    // Reads commands until the end, or (`closing`) until the `)` that ends a
    // substitution, which it consumes.
    void parseList(bool closing)
    {
        Pending cur;
        int groups = 0;         // open subshells of this list
        int cases = 0;          // open case statements
        bool casePattern = false; // a case pattern comes next
        bool caseHead = false;  // reading "case WORD in"
        const auto finish = [&] {
            if (!cur.isEmpty())
                addCommand(cur.words, cur.redirections, depth);
            cur = Pending();
            caseHead = false;
        };
        while (!failed()) {
            skipBlanks();
            if (casePattern && cur.isEmpty()) {
                while (i < n && (isBlank(s[i]) || s[i] == u'\n'))
                    ++i;
                if (startsWithAt(i, QLatin1String("esac")) && (i + 4 >= n || !isNameChar(at(i + 4)))) {
                    i += 4;
                    --cases;
                    casePattern = false;
                    continue;
                }
                skipCasePattern();
                casePattern = false;
                continue;
            }
            if (i >= n) {
                finish();
                if (closing)
                    fail("an unclosed substitution");
                return;
            }
            const QChar c = s[i];
            if (c == u'\n') {
                finish();
                ++i;
                readHereDocuments();
                continue;
            }
            if (c == u';') {
                finish();
                ++i;
                if (i < n && (s[i] == u';' || s[i] == u'&' || s[i] == u'|')) {
                    ++i;
                    if (cases > 0)
                        casePattern = true;
                }
                continue;
            }
            if (c == u'&' && at(i + 1) != u'>') {
                finish();
                ++i;
                if (i < n && (s[i] == u'&' || s[i] == u'|' || s[i] == u'!'))
                    ++i;
                continue;
            }
            if (c == u'|') {
                finish();
                ++i;
                if (i < n && (s[i] == u'|' || s[i] == u'&'))
                    ++i;
                continue;
            }
            if (c == u'(') {
                qsizetype k = i + 1;
                while (k < n && isBlank(s[k]))
                    ++k;
                if (!cur.words.isEmpty() && at(k) == u')') { // name () { body }: a function definition
                    finish();
                    i = k + 1;
                    continue;
                }
                const bool forLoop = cur.words.size() == 1 && cur.words[0].isPlain(QLatin1String("for"));
                if ((cur.isEmpty() || forLoop) && at(i + 1) == u'(' && isArithmetic(i + 1)) {
                    Word ignored;
                    i += 2;
                    readArithmetic(ignored);
                    finish();
                    continue;
                }
                finish();
                ++groups;
                ++i;
                continue;
            }
            if (c == u')') {
                finish();
                ++i;
                if (groups > 0) {
                    --groups;
                    continue;
                }
                if (closing)
                    return;
                fail("a stray )");
                return;
            }
            if (c == u'#') {
                while (i < n && s[i] != u'\n')
                    ++i;
                continue;
            }
            if (redirectionAhead()) {
                readRedirection(cur);
                continue;
            }

            Word w;
            const qsizetype before = i;
            readWord(w);
            if (i == before) { // nothing a word can start with: take it literally
                w.add(s[i], Active);
                ++i;
            }
            if (failed() || !w.present)
                continue;

            if ((w.isPlain(QLatin1String("{")) || w.isPlain(QLatin1String("}")))) {
                finish();
                continue;
            }
            if (cur.words.isEmpty() && w.allActive()) {
                static const QSet<QString> skipped = {
                    QStringLiteral("!"),    QStringLiteral("if"),     QStringLiteral("then"),     QStringLiteral("else"),
                    QStringLiteral("elif"), QStringLiteral("fi"),     QStringLiteral("do"),       QStringLiteral("done"),
                    QStringLiteral("while"), QStringLiteral("until"), QStringLiteral("function"), QStringLiteral("time"),
                    QStringLiteral("end"),
                };
                if (skipped.contains(w.text))
                    continue;
                if (w.text == QLatin1String("esac") && cases > 0) {
                    --cases;
                    continue;
                }
                if (w.text == QLatin1String("[[")) {
                    cur.words.append(w);
                    readConditional(cur);
                    finish();
                    continue;
                }
                if (w.text == QLatin1String("case"))
                    caseHead = true;
            }
            if (caseHead && cur.words.size() >= 2 && w.isPlain(QLatin1String("in"))) {
                cur.words.append(w);
                finish();
                ++cases;
                casePattern = true;
                continue;
            }
            const std::optional<QList<Word>> expanded = braceExpanded(w);
            if (!expanded)
                return;
            cur.words.append(*expanded);
        }
    }

    std::optional<QList<Word>> braceExpanded(const Word &w)
    {
        std::optional<QList<Word>> expanded = expandBraces(w);
        if (expanded)
            words += expanded->size();
        if (!expanded || words > kMaxWords) {
            fail("a brace expansion too large to read");
            i = n;
            return std::nullopt;
        }
        return expanded;
    }

    // zsh reads ((…)) as arithmetic when the parenthesis opened at `open`
    // closes right before another ")"; otherwise it is a nested subshell.
    bool isArithmetic(qsizetype open) const
    {
        int level = 0;
        for (qsizetype k = open; k < n; ++k) {
            const QChar c = s[k];
            if (c == u'\\') {
                ++k;
            } else if (c == u'\'') {
                const qsizetype close = s.indexOf(u'\'', k + 1);
                if (close < 0)
                    return false;
                k = close;
            } else if (c == u'(') {
                ++level;
            } else if (c == u')') {
                if (--level == 0)
                    return at(k + 1) == u')';
            }
        }
        return false;
    }

    void skipCasePattern()
    {
        if (at(i) == u'(')
            ++i;
        int level = 0;
        while (i < n && !failed()) {
            const QChar c = s[i];
            if (c == u')' && level == 0) {
                ++i;
                return;
            }
            if (c == u'(') {
                ++level;
                ++i;
            } else if (c == u')') {
                --level;
                ++i;
            } else if (c == u'\'' || c == u'"' || c == u'\\' || c == u'$' || c == u'`') {
                Word ignored;
                readWordPiece(ignored);
            } else {
                ++i;
            }
        }
        fail("an unfinished case pattern");
    }

    // [[ … ]]: its < > && || ( ) ! are operators of the test, not of the shell.
    void readConditional(Pending &cur)
    {
        while (!failed()) {
            while (i < n && (isBlank(s[i]) || s[i] == u'\n'))
                ++i;
            if (i >= n) {
                fail("an unclosed [[");
                return;
            }
            if (startsWithAt(i, QLatin1String("]]"))) {
                i += 2;
                return;
            }
            if (QStringLiteral("<>&|()!=~;").contains(s[i])) {
                ++i;
                continue;
            }
            Word w;
            const qsizetype before = i;
            readWord(w);
            if (i == before)
                ++i;
            if (w.present)
                cur.words.append(w);
        }
    }

    bool redirectionAhead() const
    {
        qsizetype k = i;
        while (k < n && s[k] >= u'0' && s[k] <= u'9')
            ++k;
        const QChar c = at(k);
        if (c == u'&')
            return k == i && at(k + 1) == u'>';
        if (c != u'<' && c != u'>')
            return false;
        if (k == i && at(k + 1) == u'(')
            return false; // process substitution
        if (k == i && c == u'<' && numericGlobAt(k))
            return false;
        return true;
    }

    bool numericGlobAt(qsizetype k) const
    {
        static const QRegularExpression range(QStringLiteral("\\G<\\d*-\\d*>"));
        return range.match(s, k).hasMatch();
    }

    void readRedirection(Pending &cur)
    {
        Redirection r;
        const qsizetype digits = i;
        while (i < n && s[i] >= u'0' && s[i] <= u'9')
            ++i;
        if (i > digits)
            r.fd = i - digits > 4 ? 9999 : s.mid(digits, i - digits).toInt();
        const auto take = [&](QLatin1String op) {
            if (!startsWithAt(i, op))
                return false;
            r.op += op;
            i += op.size();
            return true;
        };
        if (take(QLatin1String("&>"))) {
            take(QLatin1String(">"));
            if (!take(QLatin1String("|")))
                take(QLatin1String("!"));
        } else if (s[i] == u'<') {
            take(QLatin1String("<<<")) || take(QLatin1String("<<-")) || take(QLatin1String("<<"))
                || take(QLatin1String("<>")) || take(QLatin1String("<&")) || take(QLatin1String("<"));
        } else {
            take(QLatin1String(">>")) || take(QLatin1String(">"));
            take(QLatin1String("&"));
            if (!take(QLatin1String("|")))
                take(QLatin1String("!"));
        }
        skipBlanks();
        Word target;
        const qsizetype before = i;
        if (i < n && !QStringLiteral("\n;&|()<>").contains(s[i]))
            readWord(target);
        else if (i < n && (s[i] == u'<' || s[i] == u'>') && at(i + 1) == u'(')
            readWord(target);
        if (failed())
            return;
        if (i == before || !target.present) {
            fail("a redirection without a target");
            return;
        }
        if (r.op == QLatin1String("<<") || r.op == QLatin1String("<<-")) {
            hereDocuments.append({target.text, r.op == QLatin1String("<<-"), !target.allActive()});
            r.target = target.text;
            cur.redirections.append(r);
            return;
        }
        // With zsh's multios, a target that expands to several words opens each.
        const std::optional<QList<Word>> targets = braceExpanded(target);
        if (!targets)
            return;
        for (const Word &each : *targets) {
            describeTarget(each, r);
            cur.redirections.append(r);
        }
    }

    static void describeTarget(const Word &w, Redirection &r)
    {
        QString text = w.text;
        qsizetype known = 0; // characters of a leading $HOME or $TMPDIR
        const auto leading = [&](QLatin1String written, QLatin1String as) {
            if (!text.startsWith(written) || !w.hasExpansion() || w.kinds[0] != Expanded)
                return false;
            if (written.back() != u'}' && text.size() > written.size() && isNameChar(text[written.size()]))
                return false;
            for (qsizetype k = 0; k < written.size(); ++k)
                if (w.kinds[size_t(k)] != Expanded)
                    return false;
            text = as + text.mid(written.size());
            known = written.size();
            return true;
        };
        leading(QLatin1String("${HOME}"), QLatin1String("~")) || leading(QLatin1String("$HOME"), QLatin1String("~"))
            || leading(QLatin1String("${TMPDIR}"), QLatin1String("$TMPDIR"))
            || leading(QLatin1String("$TMPDIR"), QLatin1String("$TMPDIR"));
        r.target = text;
        r.dynamicTarget = w.hasExpansion(known);
    }

    void readHereDocuments()
    {
        const QList<HereDocument> pending = std::exchange(hereDocuments, {});
        for (const HereDocument &doc : pending) {
            QString body;
            while (i < n) {
                qsizetype end = s.indexOf(u'\n', i);
                if (end < 0)
                    end = n;
                QStringView line = QStringView(s).mid(i, end - i);
                i = qMin(end + 1, n);
                if (doc.stripTabs)
                    while (line.startsWith(u'\t'))
                        line = line.mid(1);
                if (line == doc.delimiter)
                    break;
                body += line;
                body += u'\n';
            }
            if (!doc.quoted) {
                Parser inner(body, depth, out, words);
                inner.readExpansionsOnly();
            }
        }
    }

    // One word: pieces joined until a blank or an operator.
    void readWord(Word &w)
    {
        const qsizetype start = i;
        while (i < n && !failed()) {
            const QChar c = s[i];
            if (isBlank(c) || c == u'\n' || c == u';' || c == u'&' || c == u'|' || c == u')')
                return;
            if (c == u'<' || c == u'>' || c == u'=') {
                if (i == start && at(i + 1) == u'(') {
                    readSubstitution(w, i, 2);
                    continue;
                }
                if (c == u'<' && numericGlobAt(i)) {
                    const qsizetype close = s.indexOf(u'>', i);
                    w.add(QStringView(s).mid(i, close + 1 - i), Active);
                    i = close + 1;
                    continue;
                }
                if (c != u'=')
                    return;
            }
            if (c == u'(') {
                if (i == start)
                    return;
                qsizetype k = i + 1;
                while (k < n && isBlank(s[k]))
                    ++k;
                if (at(k) == u')')
                    return; // name(): a function definition
                readGlobGroup(w);
                continue;
            }
            readWordPiece(w);
        }
    }

    // One piece of a word at `i`: a quoted text, an expansion, an escaped
    // character or a plain one.
    void readWordPiece(Word &w)
    {
        const QChar c = s[i];
        if (c == u'\\') {
            if (i + 1 >= n) {
                w.add(c, Active);
                ++i;
            } else if (s[i + 1] == u'\n') {
                i += 2;
            } else {
                w.add(s[i + 1], Quoted);
                i += 2;
            }
        } else if (c == u'\'') {
            const qsizetype close = s.indexOf(u'\'', i + 1);
            if (close < 0) {
                fail("an unclosed single quote");
                i = n;
                return;
            }
            w.add(QStringView(s).mid(i + 1, close - i - 1), Quoted);
            w.present = true;
            i = close + 1;
        } else if (c == u'"') {
            ++i;
            w.present = true;
            readDoubleBody(w, false);
        } else if (c == u'$') {
            readDollar(w, false);
        } else if (c == u'`') {
            readBackquote(w, false);
        } else {
            w.add(c, Active);
            ++i;
        }
    }

    // A parenthesised group inside a word: a zsh glob group or qualifier
    // list, or an array's values after "name=".
    void readGlobGroup(Word &w)
    {
        const qsizetype start = i;
        int level = 0;
        while (i < n && !failed()) {
            const QChar c = s[i];
            if (c == u'(') {
                ++level;
                w.add(c, Active);
                ++i;
            } else if (c == u')') {
                w.add(c, Active);
                ++i;
                if (--level == 0)
                    break;
            } else if (isBlank(c) || c == u'\n' || c == u'|' || c == u'&' || c == u';') {
                w.add(c, Active);
                ++i;
            } else {
                readWordPiece(w);
            }
        }
        if (level > 0 && !failed())
            fail("an unclosed (");
        // The e and + glob qualifiers run code for every file matched.
        static const QRegularExpression evaluating(QStringLiteral("(^|[^\\\\])(e[^A-Za-z0-9\\s)|(]|\\+[A-Za-z_])"));
        if (evaluating.match(QStringView(s).mid(start, i - start)).hasMatch())
            fail("a glob qualifier that runs code");
    }

    void readDoubleBody(Word &w, bool toEnd)
    {
        while (i < n && !failed()) {
            const QChar c = s[i];
            if (c == u'"' && !toEnd) {
                ++i;
                return;
            }
            if (c == u'\\' && i + 1 < n) {
                const QChar d = s[i + 1];
                if (d == u'\n') {
                    i += 2;
                } else if (d == u'$' || d == u'`' || d == u'\\' || (d == u'"' && !toEnd)) {
                    w.add(d, Quoted);
                    i += 2;
                } else {
                    w.add(c, Quoted);
                    ++i;
                }
            } else if (c == u'$') {
                readDollar(w, true);
            } else if (c == u'`') {
                readBackquote(w, true);
            } else {
                w.add(c, Quoted);
                ++i;
            }
        }
        if (!toEnd)
            fail("an unclosed double quote");
    }

    bool deeper()
    {
        if (depth + 1 > kMaxDepth) {
            fail("nested too deeply");
            i = n;
            return false;
        }
        return true;
    }

    // $(…), <(…), >(…), =(…) at `start`; `skip` is the length of the opener.
    void readSubstitution(Word &w, qsizetype start, int skip)
    {
        if (!deeper())
            return;
        i = start + skip;
        ++depth;
        parseList(true);
        --depth;
        w.add(QStringView(s).mid(start, i - start), Expanded);
    }

    void readDollar(Word &w, bool inDouble)
    {
        const qsizetype start = i;
        const QChar d = at(i + 1);
        if (d == u'\'' && !inDouble) {
            i += 2;
            readAnsiC(w);
        } else if (d == u'"' && !inDouble) {
            i += 2;
            w.present = true;
            readDoubleBody(w, false);
        } else if (d == u'(' && at(i + 2) == u'(' && isArithmetic(i + 2)) {
            if (!deeper())
                return;
            i += 3;
            ++depth;
            readArithmetic(w);
            --depth;
            w.add(QStringView(s).mid(start, i - start), Expanded);
        } else if (d == u'(') {
            readSubstitution(w, start, 2);
        } else if (d == u'{') {
            if (!deeper())
                return;
            i += 2;
            ++depth;
            readParameter();
            --depth;
            w.add(QStringView(s).mid(start, i - start), Expanded);
        } else if (isNameStart(d)) {
            i += 1;
            while (i < n && isNameChar(s[i]))
                ++i;
            w.add(QStringView(s).mid(start, i - start), Expanded);
        } else if (!d.isNull() && QStringLiteral("0123456789?$#@*-!_").contains(d)) {
            i += 2;
            w.add(QStringView(s).mid(start, 2), Expanded);
        } else {
            w.add(u'$', inDouble ? Quoted : Active);
            ++i;
        }
    }

    // After "$((" or "((": up to the closing "))".
    void readArithmetic(Word &w)
    {
        int level = 0;
        while (i < n && !failed()) {
            const QChar c = s[i];
            if (c == u')' && level == 0) {
                if (at(i + 1) != u')')
                    break;
                i += 2;
                return;
            }
            if (c == u'(')
                ++level;
            else if (c == u')')
                --level;
            if (c == u'$' || c == u'`' || c == u'"' || c == u'\'' || c == u'\\')
                readWordPiece(w);
            else
                ++i;
        }
        fail("an unclosed arithmetic expansion");
    }

    // After "${": up to the closing "}".
    void readParameter()
    {
        if (at(i) == u'(') { // zsh flags; (e) evaluates the value as code
            const qsizetype close = s.indexOf(u')', i);
            if (close < 0) {
                fail("an unclosed parameter expansion");
                return;
            }
            if (QStringView(s).mid(i, close - i).contains(u'e')) {
                fail("a parameter expansion that runs code");
                return;
            }
            i = close + 1;
        }
        int level = 0;
        Word ignored;
        while (i < n && !failed()) {
            const QChar c = s[i];
            if (c == u'}') {
                ++i;
                if (level-- == 0)
                    return;
            } else if (c == u'{') {
                ++level;
                ++i;
            } else if (c == u'\\' || c == u'\'' || c == u'"' || c == u'$' || c == u'`') {
                readWordPiece(ignored);
            } else {
                ++i;
            }
        }
        fail("an unclosed parameter expansion");
    }

    void readAnsiC(Word &w)
    {
        w.present = true;
        while (i < n) {
            const QChar c = s[i];
            if (c == u'\'') {
                ++i;
                return;
            }
            if (c != u'\\' || i + 1 >= n) {
                w.add(c, Quoted);
                ++i;
                continue;
            }
            const QChar e = s[i + 1];
            i += 2;
            const auto digits = [&](int base, int most) {
                uint value = 0;
                int count = 0;
                while (count < most && i < n) {
                    const char16_t h = s[i].unicode();
                    int digit = -1;
                    if (h >= u'0' && h <= u'9')
                        digit = h - u'0';
                    else if (h >= u'a' && h <= u'f')
                        digit = h - u'a' + 10;
                    else if (h >= u'A' && h <= u'F')
                        digit = h - u'A' + 10;
                    if (digit < 0 || digit >= base)
                        break;
                    value = value * uint(base) + uint(digit);
                    ++i;
                    ++count;
                }
                return std::pair<uint, int>{value, count};
            };
            const auto addCode = [&](uint code) {
                if (code == 0 || code > 0x10FFFF)
                    return; // a NUL ends the argument; left out, which reads more, not less
                for (QChar part : QString::fromUcs4(reinterpret_cast<const char32_t *>(&code), 1))
                    w.add(part, Quoted);
            };
            switch (e.unicode()) {
            case 'a': w.add(QChar(7), Quoted); break;
            case 'b': w.add(QChar(8), Quoted); break;
            case 'e': case 'E': w.add(QChar(27), Quoted); break;
            case 'f': w.add(QChar(12), Quoted); break;
            case 'n': w.add(QChar(10), Quoted); break;
            case 'r': w.add(QChar(13), Quoted); break;
            case 't': w.add(QChar(9), Quoted); break;
            case 'v': w.add(QChar(11), Quoted); break;
            case 'x': {
                const auto [value, count] = digits(16, 2);
                if (count == 0) { w.add(u'\\', Quoted); w.add(e, Quoted); } else { addCode(value); }
                break;
            }
            case 'u': case 'U': {
                const auto [value, count] = digits(16, e == u'u' ? 4 : 8);
                if (count == 0) { w.add(u'\\', Quoted); w.add(e, Quoted); } else { addCode(value); }
                break;
            }
            case 'c':
                if (i < n) {
                    addCode(uint(s[i].unicode()) & 0x1F);
                    ++i;
                }
                break;
            default:
                if (e >= u'0' && e <= u'7') {
                    --i;
                    addCode(digits(8, 3).first);
                } else if (e == u'\\' || e == u'\'' || e == u'"' || e == u'?') {
                    w.add(e, Quoted);
                } else {
                    w.add(u'\\', Quoted);
                    w.add(e, Quoted);
                }
            }
        }
        fail("an unclosed $' quote");
    }

    void readBackquote(Word &w, bool inDouble)
    {
        const qsizetype start = i;
        ++i;
        QString inner;
        while (i < n && s[i] != u'`') {
            if (s[i] == u'\\' && i + 1 < n
                && (s[i + 1] == u'`' || s[i + 1] == u'\\' || s[i + 1] == u'$' || (inDouble && s[i + 1] == u'"'))) {
                inner += s[i + 1];
                i += 2;
            } else {
                inner += s[i];
                ++i;
            }
        }
        if (i >= n) {
            fail("an unclosed backquote");
            return;
        }
        ++i;
        if (!deeper())
            return;
        Parser nested(inner, depth + 1, out, words);
        nested.readAll();
        w.add(QStringView(s).mid(start, i - start), Expanded);
    }

    // --- simple commands and the commands they run -------------------------

    void addCommand(QList<Word> words, const QList<Redirection> &redirections, int level)
    {
        if (level > kMaxDepth) {
            fail("nested too deeply");
            return;
        }
        qsizetype skip = 0;
        while (skip < words.size() && isAssignment(words[skip]))
            ++skip;
        words.remove(0, skip);
        SimpleCommand command;
        command.depth = level;
        command.assigns = skip > 0;
        command.redirections = redirections;
        if (!words.isEmpty()) {
            Word &first = words[0];
            if (first.text.size() > 1 && first.text[0] == u'=' && first.kinds[0] == Active) {
                first.text.remove(0, 1);
                first.kinds.erase(first.kinds.begin());
            }
            qsizetype slash = -1;
            for (qsizetype k = first.text.size() - 1; k >= 0; --k) {
                if (first.text[k] == u'/' && first.kinds[size_t(k)] != Expanded) {
                    slash = k;
                    break;
                }
            }
            command.word = first.text;
            command.program = first.text.mid(slash + 1);
            command.dynamicProgram = first.hasExpansion(slash + 1);
            for (qsizetype k = 1; k < words.size(); ++k)
                command.arguments.append(words[k].text);
        }
        const qsizetype index = out.commands.size();
        out.commands.append(command);
        if (!words.isEmpty() && !command.dynamicProgram)
            unwrap(index, words, level);
    }

    void payload(const QString &text, int level)
    {
        if (level > kMaxDepth) {
            fail("nested too deeply");
            return;
        }
        Parser inner(text, level, out, words);
        inner.readAll();
    }

    void unwrap(qsizetype index, const QList<Word> &words, int level)
    {
        const QString program = out.commands[index].program.toLower();
        const QStringList &args = out.commands[index].arguments;
        const int inner = level + 1;

        if (shells().contains(program)) {
            bool command = false, fromInput = false;
            qsizetype k = 0;
            for (; k < args.size(); ++k) {
                const QString &a = args[k];
                if (a == QLatin1String("--") || a == QLatin1String("-")) {
                    ++k;
                    break;
                }
                if (a == QLatin1String("--rcfile") || a == QLatin1String("--init-file")) {
                    ++k;
                    continue;
                }
                if (a == QLatin1String("--command")) {
                    command = true;
                    continue;
                }
                if (a.startsWith(QLatin1String("--command="))) {
                    payload(a.mid(10), inner);
                    return;
                }
                if (a.startsWith(QLatin1String("--")))
                    continue;
                if (a.size() < 2 || (a[0] != u'-' && a[0] != u'+'))
                    break;
                bool optionValue = false;
                for (qsizetype c = 1; c < a.size(); ++c) {
                    command |= a[c] == u'c';
                    fromInput |= a[c] == u's';
                    optionValue |= a[c] == u'o' || a[c] == u'O';
                }
                if (optionValue)
                    ++k;
            }
            if (command) {
                if (k < args.size())
                    payload(args[k], inner);
            } else if (fromInput || k >= args.size()) {
                out.commands[index].runsInputAsCode = true;
            }
            return;
        }
        static const QRegularExpression interpreter(
            QStringLiteral("^(python|pypy|perl|ruby|php|lua|node|nodejs)[0-9.]*$"));
        if (interpreter.match(program).hasMatch()
            && (args.isEmpty() || (args.size() == 1 && args[0] == QLatin1String("-")))) {
            out.commands[index].runsInputAsCode = true;
            return;
        }
        if (program == QLatin1String("eval")) {
            payload(args.join(u' '), inner);
            return;
        }
        if (program == QLatin1String("at") || program == QLatin1String("batch")) {
            out.commands[index].runsInputAsCode = true;
            return;
        }
        if (program == QLatin1String("alias")) {
            for (const QString &a : args)
                if (const qsizetype eq = a.indexOf(u'='); eq > 0)
                    payload(a.mid(eq + 1), inner);
            return;
        }
        if (program == QLatin1String("trap")) {
            if (!args.isEmpty())
                payload(args[0], inner);
            return;
        }
        if (program == QLatin1String("watch")) {
            const Options options = readOptions(args, {"nq", {QStringLiteral("interval"), QStringLiteral("equexit")}});
            payload(joinedTexts(words, 1 + options.operands), inner);
            return;
        }
        if (program == QLatin1String("su") || program == QLatin1String("runuser") || program == QLatin1String("script")) {
            const Options options = readOptions(args, {"cgGsw", {QStringLiteral("command"),
                QStringLiteral("session-command"), QStringLiteral("group"), QStringLiteral("shell")}});
            if (hasValue(options, {"c", "command", "session-command"}))
                payload(valueOf(options, {"c", "command", "session-command"}), inner);
            return;
        }
        if (program == QLatin1String("sg")) {
            const Options options = readOptions(args, {"c"});
            if (hasValue(options, {"c"}))
                payload(valueOf(options, {"c"}), inner);
            else if (options.operands + 1 < args.size())
                payload(joinedTexts(words, 2 + options.operands), inner);
            return;
        }
        if (program == QLatin1String("env")) {
            unwrapEnv(words, inner);
            return;
        }
        if (program == QLatin1String("find")) {
            for (qsizetype k = 1; k < words.size(); ++k) {
                const QString &a = words[k].text;
                if (a != QLatin1String("-exec") && a != QLatin1String("-execdir") && a != QLatin1String("-ok")
                    && a != QLatin1String("-okdir"))
                    continue;
                qsizetype end = k + 1;
                while (end < words.size() && words[end].text != QLatin1String(";")
                       && words[end].text != QLatin1String("+"))
                    ++end;
                addCommand(words.mid(k + 1, end - k - 1), {}, inner);
                k = end;
            }
            return;
        }
        if (program == QLatin1String("parallel")) {
            qsizetype end = 1;
            while (end < words.size() && !words[end].text.startsWith(QLatin1String(":::")))
                ++end;
            qsizetype begin = 1;
            while (begin < end && words[begin].text.startsWith(u'-'))
                ++begin;
            payload(joinedTexts(words, begin, end), inner);
            return;
        }
        if (program == QLatin1String("command")) {
            const Options options = readOptions(args, {});
            if (options.flags.contains(QStringLiteral("v")) || options.flags.contains(QStringLiteral("V")))
                return; // only says what the name is
            addCommand(words.mid(1 + options.operands), {}, inner);
            return;
        }
        const auto wrapper = wrappers().constFind(program);
        if (wrapper == wrappers().cend())
            return;
        const Options options = readOptions(args, *wrapper);
        if (program == QLatin1String("flock") && hasValue(options, {"c", "command"})) {
            payload(valueOf(options, {"c", "command"}), inner);
            return;
        }
        const qsizetype begin = 1 + options.operands + wrapper->operandsBefore;
        if (begin < words.size())
            addCommand(words.mid(begin), {}, inner);
        else if (program == QLatin1String("xargs"))
            addCommand({wordOf(QStringLiteral("echo"))}, {}, inner);
    }

    static Word wordOf(const QString &text)
    {
        Word w;
        w.add(text, Quoted);
        return w;
    }

    // env [-i] [-u NAME] [-C DIR] [-S STRING] [NAME=VALUE]… [COMMAND [ARG]…]
    void unwrapEnv(const QList<Word> &words, int inner)
    {
        qsizetype k = 1;
        while (k < words.size()) {
            const QString &a = words[k].text;
            if (a == QLatin1String("--")) {
                ++k;
                break;
            }
            if (a == QLatin1String("-")) {
                ++k;
                continue;
            }
            QString split;
            bool splits = false;
            if (a.startsWith(QLatin1String("--split-string"))) {
                splits = true;
                if (a.size() > 14 && a[14] == u'=')
                    split = a.mid(15);
                else if (k + 1 < words.size())
                    split = words[++k].text;
            } else if (a.startsWith(QLatin1String("--"))) {
                if (!a.contains(u'=') && (a == QLatin1String("--unset") || a == QLatin1String("--chdir")))
                    ++k;
                ++k;
                continue;
            } else if (a.size() > 1 && a[0] == u'-') {
                bool valueNext = false;
                for (qsizetype c = 1; c < a.size(); ++c) {
                    if (a[c] == u'S') {
                        splits = true;
                        split = a.mid(c + 1);
                        if (split.isEmpty() && k + 1 < words.size())
                            split = words[++k].text;
                        break;
                    }
                    if (a[c] == u'u' || a[c] == u'C') {
                        valueNext = c + 1 == a.size();
                        break;
                    }
                }
                if (!splits) {
                    k += valueNext ? 2 : 1;
                    continue;
                }
            } else if (isAssignmentText(a)) {
                ++k;
                continue;
            }
            if (splits) {
                payload(split + u' ' + joinedTexts(words, k + 1), inner);
                return;
            }
            break;
        }
        if (k < words.size())
            addCommand(words.mid(k), {}, inner);
    }

    const QString &s;
    const qsizetype n;
    qsizetype i = 0;
    int depth;
    Reading &out;
    qsizetype &words; // words read so far, over all nested readings
    QList<HereDocument> hereDocuments;
};

bool plainArgument(const QString &a)
{
    if (a.isEmpty())
        return false;
    for (QChar c : a) {
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || QStringLiteral("_./~=:,+@%^-").contains(c))))
            return false;
    }
    return true;
}

} // namespace

bool Redirection::truncates() const
{
    if (op == QLatin1String(">") || op == QLatin1String(">|") || op == QLatin1String(">!")
        || op == QLatin1String("&>") || op == QLatin1String("&>|") || op == QLatin1String("&>!")
        || op == QLatin1String(">&|") || op == QLatin1String(">&!"))
        return true;
    if (op == QLatin1String(">&")) {
        if (target == QLatin1String("-"))
            return false;
        for (QChar c : target)
            if (c < u'0' || c > u'9')
                return true;
        return target.isEmpty();
    }
    return false;
}

Reading read(const QString &commandLine)
{
    Reading reading;
    if (commandLine.size() > kMaxLength) {
        reading.readable = false;
        reading.problem = QStringLiteral("too long to read");
        return reading;
    }
    if (commandLine.contains(QChar(0))) {
        reading.readable = false;
        reading.problem = QStringLiteral("a NUL character");
        return reading;
    }
    qsizetype words = 0;
    Parser parser(commandLine, 0, reading, words);
    parser.readAll();
    return reading;
}

QString render(const SimpleCommand &command)
{
    QStringList parts;
    if (!command.program.isEmpty())
        parts.append(command.program);
    for (const QString &argument : command.arguments) {
        if (plainArgument(argument))
            parts.append(argument);
        else
            parts.append(u'\'' + QString(argument).replace(u'\'', QLatin1String("'\\''")) + u'\'');
    }
    return parts.join(u' ');
}

} // namespace tarnbolt::CommandReader
