/*
 * Decides whether a single file or folder matches a search text. The SpotlightQuery constructor
 * parses the text once, either into a tree of Nodes by way of Parser or, failing that, into plain
 * words, and matches() then tests one item at a time against the result. The tree is judged from
 * the item's name, kind and attributes; plain words are looked for in the name first and then,
 * through a ContentReader, in the file's text. Names go through NamePattern, which compares ASCII
 * names byte by byte and folds others as UTF-16. The reader keeps its buffer and the item its
 * attributes between calls, so both change while the query stays constant.
 */
#include "platform/spotlight/SpotlightQuery.h"

#include "platform/spotlight/ContentTypes.h"
#include "platform/spotlight/TextFolding.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

namespace tarnbolt::platform {

namespace {

// Compares fixed ranges instead of asking the C library, so the answer does not depend on the
// locale and bytes from 0x80 up never count.
bool isAsciiAlnum(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isAsciiLowerOrDigit(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isAsciiUpper(unsigned char c)
{
    return c >= 'A' && c <= 'Z';
}

char toLowerAscii(char c)
{
    // One unsigned comparison covers both ends of A to Z: 'Q' - 'A' is 16, so 32 is added and
    // gives 'q', while '@' - 'A' is -1, which wraps to 255 and leaves the character alone.
    return static_cast<char>(c + (static_cast<unsigned char>(c - 'A') < 26u ? 32 : 0));
}

bool isAscii(QByteArrayView bytes)
{
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

bool isTextAlnum(char16_t c)
{
    // Marks count as part of a word, so a letter followed by a separate combining accent does not
    // end the word there.
    return QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

// Whole-text match of a pattern with "*" (any run) and "?" (one unit).
template <class Char>
bool glob(const Char *pattern, std::size_t patternLength, const Char *text, std::size_t textLength)
{
    // Only the last star is remembered for going back: once a later star is reached, whatever the
    // earlier ones took need not be tried again. This needs no recursion and at worst about
    // patternLength times textLength steps.
    constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = none;
    std::size_t resume = 0;
    while (t < textLength) {
        // The star is tested before equality, so a "*" in the pattern stays a wildcard even where
        // the text holds a "*" too.
        if (p < patternLength && pattern[p] == Char('*')) {
            star = p++;
            resume = t;
        } else if (p < patternLength && (pattern[p] == Char('?') || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != none) {
            // The last star takes one more unit and the rest of the pattern starts over. With
            // "a*bc" on "abxbc", the star first takes nothing, "b" fits, "c" fails on "x"; the
            // star then grows over "b" and "x" until "bc" fits at the end.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over may stand for nothing, so "ab*" matches "ab", and "*" matches an empty text.
    while (p < patternLength && pattern[p] == Char('*'))
        ++p;
    return p == patternLength;
}

// Word-based match: the pattern must cover a run of whole words.
template <class Char, class IsAlnum>
bool globWords(const Char *pattern, std::size_t patternLength, const Char *text, std::size_t length, IsAlnum isAlnum)
{
    // Tries each word start with each word end after it. In "foo bar baz" the starts are 0, 4 and
    // 8 and the ends 3, 7 and 11, so "bar" fits 4 to 7 and "foo bar" fits 0 to 7. A text without a
    // letter or digit has no start and never matches, not even "*".
    for (std::size_t start = 0; start < length; ++start) {
        if (!isAlnum(text[start]) || (start > 0 && isAlnum(text[start - 1])))
            continue;
        for (std::size_t end = start + 1; end <= length; ++end) {
            if (!isAlnum(text[end - 1]) || (end < length && isAlnum(text[end])))
                continue;
            if (glob(pattern, patternLength, text + start, end - start))
                return true;
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Name patterns

NamePattern::NamePattern(const QString &pattern, bool caseInsensitive, bool diacriticInsensitive, bool wordBased)
    : m_pattern(TextFolding::fold(pattern, caseInsensitive, diacriticInsensitive))
    , m_caseInsensitive(caseInsensitive)
    , m_diacriticInsensitive(diacriticInsensitive)
    , m_wordBased(wordBased)
{
    m_ascii = m_pattern.toUtf8();
    m_isAscii = isAscii(m_ascii);
    // A pattern that is not ASCII needs no shortcut: matches() sends it to matchesText() or
    // rejects the name at once.
    if (!m_isAscii)
        return;
    const auto isWildcard = [](char c) { return c == '*' || c == '?'; };
    const qsizetype length = m_ascii.size();
    // "*abc*" becomes a plain search for "abc", while "*a*b*" stays with glob(). The length test
    // keeps out a lone "*", whose single character would count as both the first star and the
    // last.
    if (!m_wordBased && length >= 2 && m_ascii.startsWith('*') && m_ascii.endsWith('*')) {
        const QByteArray inner = m_ascii.mid(1, length - 2);
        if (std::none_of(inner.begin(), inner.end(), isWildcard)) {
            m_shape = Shape::contains;
            m_literal = inner;
            m_finder = CaselessFinder(inner);
        }
    } else if (m_wordBased && length >= 2 && m_ascii.endsWith('*')) {
        const QByteArray word = m_ascii.left(length - 1);
        // "rep*" becomes the prefix "rep". The prefix must be purely alphanumeric, since
        // matchesAscii() relies on it lying within one word; something like "a b*" or "a?*" goes
        // through globWords() instead.
        if (std::all_of(word.begin(), word.end(), [](char c) { return isAsciiAlnum(static_cast<unsigned char>(c)); })) {
            m_shape = Shape::wordPrefix;
            m_literal = word;
        }
    }
}

bool NamePattern::matches(QByteArrayView name) const
{
    // A folded pattern that still holds a character outside ASCII needs that very character in the
    // name, so an ASCII name cannot match it and no folding is needed to say so.
    if (isAscii(name))
        return m_isAscii && matchesAscii(name);
    return matchesText(QString::fromUtf8(name));
}

bool NamePattern::matchesAscii(QByteArrayView name) const
{
    if (m_shape == Shape::contains) {
        if (m_literal.size() > name.size())
            return false;
        if (!m_caseInsensitive)
            return name.indexOf(m_literal) >= 0;
        // The finder gets the name in its own case; the literal was already folded with the
        // pattern.
        return m_finder.isIn(name);
    }
    if (m_shape == Shape::wordPrefix) {
        const qsizetype wanted = m_literal.size();
        for (qsizetype i = 0; i + wanted <= name.size(); ++i) {
            const auto c = static_cast<unsigned char>(name[i]);
            if (!isAsciiAlnum(c))
                continue;
            const auto before = i > 0 ? static_cast<unsigned char>(name[i - 1]) : 0;
            // A word starts at the front, after a character that is not alphanumeric, or at a
            // capital after a small letter or digit. The prefix "rep" thus fits "myReport" at the
            // "R", but not "annualreport", where an "l" comes before the "r".
            const bool startsWord = i == 0 || !isAsciiAlnum(before) || (isAsciiUpper(c) && isAsciiLowerOrDigit(before));
            if (!startsWord)
                continue;
            // The prefix is alphanumeric, so it lies within one word; a camel-case
            // break inside it splits the name's word, and the pattern no longer fits.
            qsizetype k = 0;
            for (; k < wanted; ++k) {
                const char at = name[i + k];
                if (k > 0 && isAsciiUpper(static_cast<unsigned char>(at))
                    && isAsciiLowerOrDigit(static_cast<unsigned char>(name[i + k - 1])))
                    break;
                if ((m_caseInsensitive ? toLowerAscii(at) : at) != m_literal[k])
                    break;
            }
            if (k == wanted)
                return true;
        }
        return false;
    }
    QVarLengthArray<char, 512> text;
    // A word-based text can gain one space for each character at most, so twice the length is
    // enough.
    text.reserve(name.size() * (m_wordBased ? 2 : 1));
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // The break is looked for in the original name, because the copy may already be in lower
        // case: "FooBar.txt" becomes "foo bar.txt" when case is ignored.
        if (m_wordBased && i > 0 && isAsciiUpper(c) && isAsciiLowerOrDigit(name[i - 1]))
            text.append(' ');
        text.append(m_caseInsensitive ? toLowerAscii(c) : c);
    }
    const auto length = static_cast<std::size_t>(text.size());
    const auto patternLength = static_cast<std::size_t>(m_ascii.size());
    if (!m_wordBased)
        return glob(m_ascii.constData(), patternLength, text.constData(), length);
    return globWords(m_ascii.constData(), patternLength, text.constData(), length,
                     [](char c) { return isAsciiAlnum(static_cast<unsigned char>(c)); });
}

bool NamePattern::matchesText(const QString &name) const
{
    // Camel case has to be split before folding, which would wipe out the capitals that mark the
    // breaks.
    const QString text = TextFolding::fold(m_wordBased ? TextFolding::splitCamelCase(name) : name,
                                           m_caseInsensitive, m_diacriticInsensitive);
    // The comparison goes by UTF-16 units, so a "?" stands for one unit and a character made of a
    // surrogate pair takes two of them.
    const auto *pattern = reinterpret_cast<const char16_t *>(m_pattern.utf16());
    const auto *units = reinterpret_cast<const char16_t *>(text.utf16());
    const auto patternLength = static_cast<std::size_t>(m_pattern.size());
    const auto length = static_cast<std::size_t>(text.size());
    if (!m_wordBased)
        return glob(pattern, patternLength, units, length);
    return globWords(pattern, patternLength, units, length, isTextAlnum);
}

// ---------------------------------------------------------------------------
// Items and their text

const std::optional<FileTree::Attributes> &QueryItem::attributes()
{
    if (!m_read) {
        // Set before the read, so an item whose attributes cannot be had is asked once and not
        // again for each date or size test. A query that tests names alone never gets here.
        m_read = true;
        m_attributes = FileTree::attributes(path.toByteArray());
    }
    return m_attributes;
}

// Prepares one word for both places it may be in. In names the word may stand anywhere, ignoring
// case and accents; for the file's text only case is folded, so accents count there. An ASCII word
// gets a finder that works on raw bytes, which spares decoding the file for it.
QueryWord::QueryWord(const QString &word)
    : m_name(QLatin1Char('*') + word + QLatin1Char('*'), true, true, false)
    , m_folded(word.toCaseFolded())
{
    const QByteArray utf8 = m_folded.toUtf8();
    m_isAscii = platform::isAscii(utf8);
    if (m_isAscii)
        m_ascii = CaselessFinder(utf8);
}

namespace {
// Read size: large enough that a big file costs few system calls.
constexpr std::size_t kBlock = 256 * 1024;
} // namespace

ContentReader::ContentReader() = default;
ContentReader::~ContentReader() = default;

// Looks in the file's text for the words not yet marked in `found`, and sets their entries when it
// meets them. `found` must run parallel to `words`; entries already true are left alone, and a
// file that cannot be opened changes nothing. The blocks go through m_buffer, so one reader must
// not serve two threads at the same time.
void ContentReader::find(const QueryItem &item, const std::vector<QueryWord> &words, std::vector<bool> &found,
                         const std::function<bool()> &shouldStop)
{
    // Starting at 1 keeps the overlaps computed from these lengths, length - 1, from falling below
    // zero when no word of that sort is left.
    std::size_t longest = 1;    // bytes, of the ASCII words left
    qsizetype longestText = 1;  // UTF-16 units, of the other words left
    bool asciiLeft = false;
    bool textLeft = false;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i])
            continue;
        if (words[i].isAscii()) {
            asciiLeft = true;
            longest = std::max(longest, static_cast<std::size_t>(words[i].ascii().size()));
        } else {
            textLeft = true;
            longestText = std::max(longestText, words[i].folded().size());
        }
    }
    if (!asciiLeft && !textLeft)
        return;

    // Only a regular file is read: a pipe or a device could block forever.
    // The file is opened by name inside its open folder when the walk has
    // one, which spares the kernel a walk down the whole path.
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = -1;
    if (item.folderFd >= 0) {
        // openat() needs a NUL after the name. This looks at the byte right behind the view, which
        // must therefore be readable; when it is NUL the name is passed on as it stands, otherwise
        // a terminated copy is made.
        const bool terminated = item.name.data()[item.name.size()] == '\0';
        fd = ::openat(item.folderFd, terminated ? item.name.data() : item.name.toByteArray().constData(), flags);
    } else {
        fd = ::open(item.path.toByteArray().constData(), flags);
    }
    if (fd < 0)
        return;
    struct stat info {};
    // Asked of the open descriptor, since the name may lead to something else by now than when the
    // folder was listed. O_NONBLOCK lets the opening of a pipe return, so that this test can turn
    // it away.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }

    // A word cut by a block border has at most all but one of its bytes before it: for a longest
    // word of 6 bytes, 5 are carried over.
    const std::size_t overlap = longest - 1;
    // Leaves room for the carried bytes plus a full block. The pointer below is taken afterwards,
    // because growing the buffer may move it.
    if (m_buffer.size() < kBlock + overlap)
        m_buffer.resize(kBlock + overlap);
    char *buffer = m_buffer.data();
    std::size_t kept = 0; // bytes carried over from the block before, for words across the border
    std::optional<QStringDecoder> decoder;
    QString keptText;
    // The size the file had when it was opened; reading stops there instead
    // of asking once more for the end (files of no size, as in /proc, are
    // read to their end).
    const auto size = static_cast<std::size_t>(info.st_size);
    std::size_t total = 0;
    for (;;) {
        // Asked once per block. After a stop the words found so far stay marked, and the others
        // are merely unknown.
        if (shouldStop())
            break;
        const ssize_t count = ::read(fd, buffer + kept, kBlock);
        // A signal interrupted the read before it gave anything; the loop tries again, by way of
        // the stop test.
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        const auto n = static_cast<std::size_t>(count);
        total += n;
        // The whole block is given up, including what comes before the NUL, while words found in
        // earlier blocks stay found. Only the new bytes need the test, as the carried ones passed
        // it last time.
        if (std::memchr(buffer + kept, '\0', n))
            break; // binary from here on

        const std::size_t span = kept + n;
        // Raw bytes will do for these words: in UTF-8 no byte of a longer character is in the
        // ASCII range, so a hit cannot begin or end inside one. The span includes the carried
        // bytes, which completes words cut by the border.
        if (asciiLeft) {
            bool left = false;
            const QByteArrayView text(buffer, static_cast<qsizetype>(span));
            for (std::size_t i = 0; i < found.size(); ++i) {
                if (found[i] || !words[i].isAscii())
                    continue;
                if (words[i].ascii().isIn(text))
                    found[i] = true;
                else
                    left = true;
            }
            asciiLeft = left;
        }
        if (textLeft) {
            if (!decoder)
                decoder.emplace(QStringDecoder::Utf8);
            // Only the new bytes are decoded, since the decoder has already seen the carried ones.
            // It keeps its state between blocks, so a character whose bytes are split by the
            // border comes out whole with the next piece.
            const QString piece = decoder->decode(QByteArrayView(buffer + kept, static_cast<qsizetype>(n)));
            const QString text = keptText + piece.toCaseFolded();
            bool left = false;
            for (std::size_t i = 0; i < found.size(); ++i) {
                if (found[i] || words[i].isAscii())
                    continue;
                if (text.contains(words[i].folded()))
                    found[i] = true;
                else
                    left = true;
            }
            textLeft = left;
            // The same overlap as for bytes, here in UTF-16 units of folded text: all but one unit
            // of the longest word.
            keptText = text.right(longestText - 1);
        }
        if ((!asciiLeft && !textLeft) || (size > 0 && total >= size))
            break;
        kept = std::min(overlap, span);
        // After a short read the two ranges can overlap, hence memmove: with a span of 7 and 5
        // bytes kept, bytes 2 to 6 move to 0 to 4. The next read then lands right behind them.
        std::memmove(buffer, buffer + span - kept, kept);
    }
    ::close(fd);
}

// ---------------------------------------------------------------------------
// Parsing

struct SpotlightQuery::Node {
    // `all` and `any` hold two or more children and `negation` exactly one. `nothing` is a
    // comparison that was well formed but cannot be answered; it is false for each item.
    enum class Type { all, any, negation, name, contentType, date, size, nothing };
    enum class Comparison { equal, notEqual, greater, greaterOrEqual, less, lessOrEqual };

    Type type = Type::nothing;
    std::vector<std::unique_ptr<Node>> children;
    Comparison comparison = Comparison::equal;
    // Set for `name` nodes alone; evaluate() uses it there without asking.
    std::optional<NamePattern> pattern;
    QString identifier;
    // Picks the date a `date` node looks at: creation when true, last change when false.
    bool creationDate = false;
    double value = 0; // milliseconds since the epoch for dates, bytes for sizes
};

namespace {

using Node = SpotlightQuery::Node;

// Each kind fills only the fields it needs; the rest keep their defaults, because advance() starts
// from a fresh token.
struct Token {
    enum class Type { end, open, close, andOp, orOp, notOp, comparison, string, number, time, identifier, invalid };
    Type type = Type::end;
    QString text;     // identifier, string content, time function name
    QString options;  // the modifiers after a string
    double number = 0;
    Node::Comparison comparison = Node::Comparison::equal;
};

// A recursive-descent parser with one token of look-ahead. Each parse method starts with m_token
// on its first token and, on success, leaves it on the first token after its part; a null result
// means a syntax error and is passed straight up. It refers to the text without copying it, so the
// text must outlive the parser.
class Parser {
public:
    Parser(const QString &text, const QDateTime &now)
        : m_text(text)
        , m_now(now)
    {
        advance();
    }

    std::unique_ptr<Node> parse()
    {
        auto root = parseOr();
        // Anything left over makes the whole text invalid, such as a closing bracket too many or a
        // second comparison without an operator before it.
        if (!root || m_token.type != Token::Type::end)
            return nullptr;
        return root;
    }

private:
    QChar peek(qsizetype offset = 0) const
    {
        // Past the end this gives a null character, which fits none of the tests in advance(), so
        // looking one character ahead needs no length check.
        return m_at + offset < m_text.size() ? m_text.at(m_at + offset) : QChar();
    }

    void advance()
    {
        while (m_at < m_text.size() && m_text.at(m_at).isSpace())
            ++m_at;
        m_token = Token{};
        if (m_at >= m_text.size())
            return;
        const QChar c = peek();
        const QChar next = peek(1);
        auto comparison = [&](Node::Comparison kind, int length) {
            m_token.type = Token::Type::comparison;
            m_token.comparison = kind;
            m_at += length;
        };
        // Operators of two characters are tested before the single ones they start with; otherwise
        // ">=" would be read as ">" followed by "=". A single "&" or "|" fits no branch and ends
        // up invalid.
        if (c == u'(') {
            m_token.type = Token::Type::open;
            ++m_at;
        } else if (c == u')') {
            m_token.type = Token::Type::close;
            ++m_at;
        } else if (c == u'&' && next == u'&') {
            m_token.type = Token::Type::andOp;
            m_at += 2;
        } else if (c == u'|' && next == u'|') {
            m_token.type = Token::Type::orOp;
            m_at += 2;
        } else if (c == u'=' && next == u'=') {
            comparison(Node::Comparison::equal, 2);
        } else if (c == u'=') {
            comparison(Node::Comparison::equal, 1);
        } else if (c == u'!' && next == u'=') {
            comparison(Node::Comparison::notEqual, 2);
        } else if (c == u'!') {
            m_token.type = Token::Type::notOp;
            ++m_at;
        } else if (c == u'>' && next == u'=') {
            comparison(Node::Comparison::greaterOrEqual, 2);
        } else if (c == u'>') {
            comparison(Node::Comparison::greater, 1);
        } else if (c == u'<' && next == u'=') {
            comparison(Node::Comparison::lessOrEqual, 2);
        } else if (c == u'<') {
            comparison(Node::Comparison::less, 1);
        } else if (c == u'"') {
            readString();
        } else if (c == u'$') {
            // A sign belongs to a number only when a digit follows it directly, as in "-7".
            readTime();
        } else if (c.isDigit() || ((c == u'-' || c == u'+') && next.isDigit())) {
            readNumber();
        } else if (c.isLetter() || c == u'_') {
            const qsizetype start = m_at;
            while (m_at < m_text.size() && (peek().isLetterOrNumber() || peek() == u'_' || peek() == u':'))
                ++m_at;
            m_token.type = Token::Type::identifier;
            m_token.text = m_text.mid(start, m_at - start);
        } else {
            // The position stays where it is. No parse method takes an invalid token, so the parse
            // fails here and does not need to move on.
            m_token.type = Token::Type::invalid;
        }
    }

    void readString()
    {
        ++m_at;
        QString content;
        while (m_at < m_text.size() && peek() != u'"') {
            // A backslash is dropped and the character after it is taken as it is, so \" puts a
            // quote into the string instead of ending it.
            if (peek() == u'\\' && m_at + 1 < m_text.size())
                ++m_at;
            content.append(peek());
            ++m_at;
        }
        if (m_at >= m_text.size()) {
            m_token.type = Token::Type::invalid;
            return;
        }
        ++m_at;
        // Modifiers must touch the closing quote: "x"cd has the options "cd", but with a space
        // between them "cd" becomes an identifier of its own and the query does not parse.
        const qsizetype start = m_at;
        while (m_at < m_text.size() && peek().isLetter())
            ++m_at;
        m_token.type = Token::Type::string;
        m_token.text = content;
        m_token.options = m_text.mid(start, m_at - start);
    }

    void readNumber()
    {
        const qsizetype start = m_at;
        if (peek() == u'-' || peek() == u'+')
            ++m_at;
        while (m_at < m_text.size() && (peek().isDigit() || peek() == u'.' || peek() == u'e' || peek() == u'E'
                                         || ((peek() == u'-' || peek() == u'+')
                                             && (m_text.at(m_at - 1) == u'e' || m_text.at(m_at - 1) == u'E'))))
            ++m_at;
        bool ok = false;
        m_token.number = m_text.mid(start, m_at - start).toDouble(&ok);
        m_token.type = ok && std::isfinite(m_token.number) ? Token::Type::number : Token::Type::invalid;
    }

    // $time.today, $time.today(N), $time.now, $time.now(N)
    void readTime()
    {
        const qsizetype start = m_at;
        ++m_at;
        while (m_at < m_text.size() && (peek().isLetter() || peek() == u'.'))
            ++m_at;
        const QString function = m_text.mid(start, m_at - start);
        if (function != QLatin1String("$time.today") && function != QLatin1String("$time.now")) {
            m_token.type = Token::Type::invalid;
            return;
        }
        // Counts days for $time.today and seconds for $time.now, as timeValue() applies it:
        // $time.today(-7) is the start of the day a week ago. Missing or empty brackets mean 0.
        double offset = 0;
        if (peek() == u'(') {
            const qsizetype close = m_text.indexOf(u')', m_at);
            if (close < 0) {
                m_token.type = Token::Type::invalid;
                return;
            }
            const QString inner = m_text.mid(m_at + 1, close - m_at - 1).trimmed();
            bool ok = inner.isEmpty();
            if (!ok)
                offset = inner.toDouble(&ok);
            if (!ok || !std::isfinite(offset)) {
                m_token.type = Token::Type::invalid;
                return;
            }
            m_at = close + 1;
        }
        m_token.type = Token::Type::time;
        m_token.text = function;
        m_token.number = offset;
    }

    // The weakest operator is at the top of the grammar, so a && b || c becomes an `any` of (a &&
    // b) and c. A lone operand is returned without a wrapper, and a || b || c gives one node with
    // three children instead of a nested pair.
    std::unique_ptr<Node> parseOr()
    {
        auto left = parseAnd();
        if (!left)
            return nullptr;
        if (m_token.type != Token::Type::orOp)
            return left;
        auto any = std::make_unique<Node>();
        any->type = Node::Type::any;
        any->children.push_back(std::move(left));
        while (m_token.type == Token::Type::orOp) {
            advance();
            auto right = parseAnd();
            if (!right)
                return nullptr;
            any->children.push_back(std::move(right));
        }
        return any;
    }

    std::unique_ptr<Node> parseAnd()
    {
        auto left = parseUnary();
        if (!left)
            return nullptr;
        if (m_token.type != Token::Type::andOp)
            return left;
        auto all = std::make_unique<Node>();
        all->type = Node::Type::all;
        all->children.push_back(std::move(left));
        while (m_token.type == Token::Type::andOp) {
            advance();
            auto right = parseUnary();
            if (!right)
                return nullptr;
            all->children.push_back(std::move(right));
        }
        return all;
    }

    std::unique_ptr<Node> parseUnary()
    {
        // Calls itself, so "!!" is accepted. Since the operand is a whole comparison or a bracket,
        // the "!" in ! a == "x" && b == "y" turns only the first comparison around.
        if (m_token.type == Token::Type::notOp) {
            advance();
            auto inner = parseUnary();
            if (!inner)
                return nullptr;
            auto negation = std::make_unique<Node>();
            negation->type = Node::Type::negation;
            negation->children.push_back(std::move(inner));
            return negation;
        }
        if (m_token.type == Token::Type::open) {
            advance();
            auto inner = parseOr();
            if (!inner || m_token.type != Token::Type::close)
                return nullptr;
            advance();
            return inner;
        }
        return parseComparison();
    }

    std::unique_ptr<Node> parseComparison()
    {
        if (m_token.type != Token::Type::identifier)
            return nullptr;
        const QString attribute = m_token.text;
        advance();
        if (m_token.type != Token::Type::comparison)
            return nullptr;
        const Node::Comparison comparison = m_token.comparison;
        advance();
        // Copied, because the next advance() overwrites m_token.
        const Token value = m_token;
        if (value.type != Token::Type::string && value.type != Token::Type::number && value.type != Token::Type::time)
            return nullptr;
        advance();

        // The node starts as `nothing` and is returned that way for an unknown attribute or a
        // value of the wrong kind. The query stays valid: other sides of an "||" still count, !=
        // matches no more than ==, and a "!" in front makes the term true.
        auto node = std::make_unique<Node>();
        node->comparison = comparison;
        const bool equality = comparison == Node::Comparison::equal || comparison == Node::Comparison::notEqual;
        if (attribute == QLatin1String("kMDItemFSName") || attribute == QLatin1String("kMDItemDisplayName")) {
            if (value.type != Token::Type::string || !equality)
                return node; // matches nothing
            node->type = Node::Type::name;
            node->pattern.emplace(value.text, value.options.contains(u'c'), value.options.contains(u'd'),
                                  value.options.contains(u'w'));
        } else if (attribute == QLatin1String("kMDItemContentTypeTree")
                   || attribute == QLatin1String("kMDItemContentType")) {
            if (value.type != Token::Type::string || !equality)
                return node;
            node->type = Node::Type::contentType;
            node->identifier = value.text;
        } else if (attribute == QLatin1String("kMDItemFSContentChangeDate")
                   || attribute == QLatin1String("kMDItemContentModificationDate")
                   || attribute == QLatin1String("kMDItemFSCreationDate")
                   || attribute == QLatin1String("kMDItemContentCreationDate")) {
            if (value.type != Token::Type::time)
                return node;
            node->type = Node::Type::date;
            // Of the four names accepted here, only the two creation dates contain "Creation".
            node->creationDate = attribute.contains(QLatin1String("Creation"));
            node->value = timeValue(value);
        } else if (attribute == QLatin1String("kMDItemFSSize")) {
            if (value.type != Token::Type::number)
                return node;
            node->type = Node::Type::size;
            node->value = value.number;
        }
        return node;
    }

    double timeValue(const Token &token) const
    {
        if (token.text == QLatin1String("$time.now")) {
            // The limit keeps a huge offset within reach of the arithmetic. $time.now(-3600) gives
            // the current time less 3,600,000 milliseconds; fractions of a second are kept.
            const double seconds = std::clamp(token.number, -1e13, 1e13);
            return static_cast<double>(m_now.toMSecsSinceEpoch()) + seconds * 1000.0;
        }
        // Whole days from the start of today, local time. Far-off days stand
        // for the ends of time.
        const double days = std::clamp(std::trunc(token.number), -1e8, 1e8);
        const QDate today = m_now.toLocalTime().date();
        // Adds calendar days instead of multiples of 24 hours, because a day on which the clocks
        // change is shorter or longer. The fraction was cut off before, so -1.9 means yesterday.
        const QDateTime start = today.addDays(static_cast<qint64>(days)).startOfDay();
        if (!start.isValid())
            return days < 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return static_cast<double>(start.toMSecsSinceEpoch());
    }

    const QString &m_text;
    QDateTime m_now;
    qsizetype m_at = 0;
    Token m_token;
};

template <class T>
bool compare(T actual, Node::Comparison comparison, T expected)
{
    switch (comparison) {
    case Node::Comparison::equal: return actual == expected;
    case Node::Comparison::notEqual: return actual != expected;
    case Node::Comparison::greater: return actual > expected;
    case Node::Comparison::greaterOrEqual: return actual >= expected;
    case Node::Comparison::less: return actual < expected;
    case Node::Comparison::lessOrEqual: return actual <= expected;
    }
    return false;
}

// Judges one node for one item, going down the tree. `all` and `any` stop at the first child that
// settles them, in the order written, so a name test put before a date test can spare reading the
// item's attributes.
bool evaluate(const Node &node, QueryItem &item)
{
    switch (node.type) {
    case Node::Type::all:
        return std::all_of(node.children.begin(), node.children.end(),
                           [&](const auto &child) { return evaluate(*child, item); });
    case Node::Type::any:
        return std::any_of(node.children.begin(), node.children.end(),
                           [&](const auto &child) { return evaluate(*child, item); });
    case Node::Type::negation:
        return !evaluate(*node.children.front(), item);
    case Node::Type::name:
        // The parser lets only == and != through for names and content types. Comparing the two
        // truth values serves both: for != the right side is false, so a name that does not fit
        // gives false == false, a match.
        return node.pattern->matches(item.name) == (node.comparison == Node::Comparison::equal);
    case Node::Type::contentType:
        return ContentTypes::conforms(item.name, item.kind, node.identifier)
            == (node.comparison == Node::Comparison::equal);
    case Node::Type::date: {
        const auto &attributes = item.attributes();
        const auto &date = !attributes ? std::nullopt
            : node.creationDate        ? attributes->created
                                       : attributes->modified;
        // Without a date the comparison is false whatever the operator, != included. A "!" around
        // it, however, turns that into a match.
        return date && compare(static_cast<double>(date->toMSecsSinceEpoch()), node.comparison, node.value);
    }
    case Node::Type::size: {
        const auto &attributes = item.attributes();
        // An item without a known size is treated like one without a date: no comparison holds.
        return attributes && attributes->size
            && compare(static_cast<double>(*attributes->size), node.comparison, node.value);
    }
    case Node::Type::nothing:
        return false;
    }
    return false;
}

// Tells a predicate that failed to parse from ordinary words. A comparison cannot be written
// without "=", "<" or ">", so plain words such as "annual report" pass as words, while an
// unfinished name == does not.
bool looksLikePredicate(const QString &text)
{
    for (QChar c : text)
        if (c == u'=' || c == u'<' || c == u'>' || c == u'"' || c == u'(' || c == u')' || c == u'&' || c == u'|')
            return true;
    return false;
}

} // namespace

SpotlightQuery::SpotlightQuery(const QString &text, const QDateTime &now)
{
    // Plain words fail here too, as an identifier with no comparison after it is no predicate;
    // they are sorted out below.
    m_root = Parser(text, now).parse();
    if (m_root) {
        m_valid = true;
        return;
    }
    if (looksLikePredicate(text))
        return; // a broken predicate finds nothing, as mdfind does
    // simplified() turns tabs, line feeds and runs of blanks into single spaces, so each of them
    // separates words.
    const QStringList words = text.simplified().split(QChar(u' '), Qt::SkipEmptyParts);
    for (const QString &word : words)
        m_words.emplace_back(word);
    // A text that is empty or all blanks leaves no words and makes the query invalid; without
    // this, plainMatches() would find "all" of no words and accept each item.
    m_valid = !m_words.empty();
    m_plain = true;
}

// Defined here because destroying the tree needs the full definition of Node, which this source
// file holds.
SpotlightQuery::~SpotlightQuery() = default;
SpotlightQuery::SpotlightQuery(SpotlightQuery &&) noexcept = default;

// The item is not const, since a date or size test reads its attributes and stores them in it. The
// reader and the stop are used for plain words only.
bool SpotlightQuery::matches(QueryItem &item, ContentReader &reader, const std::function<bool()> &shouldStop) const
{
    if (!m_valid)
        return false;
    if (m_plain)
        return plainMatches(item, reader, shouldStop);
    return evaluate(*m_root, item);
}

bool SpotlightQuery::plainMatches(QueryItem &item, ContentReader &reader, const std::function<bool()> &shouldStop) const
{
    std::vector<bool> found(m_words.size());
    bool all = true;
    for (std::size_t i = 0; i < found.size(); ++i) {
        found[i] = m_words[i].inName(item.name);
        all = all && found[i];
    }
    // When the name holds all the words, the file is not opened at all.
    if (all)
        return true;
    if (item.kind != FileTree::Kind::regular)
        return false;
    // A stop during the read leaves words unmarked and the result false. The caller has to ask its
    // stop again before taking false to mean that the item does not match.
    reader.find(item, m_words, found, shouldStop);
    return std::all_of(found.begin(), found.end(), [](bool hit) { return hit; });
}

} // namespace tarnbolt::platform
