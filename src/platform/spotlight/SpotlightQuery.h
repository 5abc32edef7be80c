#pragma once

#include "platform/spotlight/CaselessFinder.h"
#include "platform/spotlight/FileTree.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarnbolt::platform {

// A name pattern of a query, `"<pattern>"cdw`: "*" stands for any run of
// characters and "?" for one; c ignores letter case, d ignores diacritics, w
// matches word by word (the pattern must cover whole words of the name,
// "inv*" any word that begins with inv). Words split at every character that
// is not alphanumeric and where camel case changes ("TaxReturn").
class NamePattern {
public:
    NamePattern(const QString &pattern, bool caseInsensitive, bool diacriticInsensitive, bool wordBased);

    // `name` in the file system's bytes (UTF-8; other bytes read as U+FFFD).
    bool matches(QByteArrayView name) const;

private:
    bool matchesAscii(QByteArrayView name) const;
    bool matchesText(const QString &name) const;

    // The two shapes the program writes most, matched without the general
    // pattern matcher: "*text*" (names that contain text) and, word by word,
    // "word*" (a word of the name that begins with an alphanumeric word).
    enum class Shape : std::uint8_t { general, contains, wordPrefix };

    QString m_pattern;     // after folding
    QByteArray m_ascii;    // the same when it is ASCII
    QByteArray m_literal;  // the text of a `contains` or `wordPrefix` pattern
    CaselessFinder m_finder; // finds m_literal in a `contains` pattern
    Shape m_shape = Shape::general;
    bool m_isAscii = false;
    bool m_caseInsensitive;
    bool m_diacriticInsensitive;
    bool m_wordBased;
};

// One item as the query sees it; reads its attributes only when a predicate
// asks for them.
class QueryItem {
public:
    QueryItem(QByteArrayView path, QByteArrayView name, FileTree::Kind kind, int folderFd = -1)
        : path(path)
        , name(name)
        , kind(kind)
        , folderFd(folderFd)
    {
    }

    const std::optional<FileTree::Attributes> &attributes();

    QByteArrayView path;
    QByteArrayView name;
    FileTree::Kind kind;
    int folderFd; // the open folder that holds it, or -1

private:
    bool m_read = false;
    std::optional<FileTree::Attributes> m_attributes;
};

// One word of a plain query: found in a name as the pattern "*word*"cd (letter
// case and diacritics ignored), in a text with letter case ignored (Unicode
// case folding; diacritics count, as they do for grep -i).
class QueryWord {
public:
    explicit QueryWord(const QString &word);

    bool inName(QByteArrayView name) const { return m_name.matches(name); }
    bool isAscii() const { return m_isAscii; }
    const CaselessFinder &ascii() const { return m_ascii; } // when isAscii()
    const QString &folded() const { return m_folded; }      // the word case-folded

private:
    NamePattern m_name;
    CaselessFinder m_ascii;
    QString m_folded;
    bool m_isAscii = false;
};

// Reads the text of regular files for plain queries, in large blocks, each
// overlapping the one before by the longest word less one byte. Like grep -I,
// a block that holds a NUL byte ends the reading: the file is binary from
// there on, and only what was found before it counts. Holds the read
// buffers, so one reader serves a whole search (on one thread).
class ContentReader {
public:
    ContentReader();
    ~ContentReader();

    // Marks in `found` each of the words not yet found that the text of the
    // item's file holds. Stops early when every word is found or `shouldStop`
    // answers true.
    void find(const QueryItem &item, const std::vector<QueryWord> &words, std::vector<bool> &found,
              const std::function<bool()> &shouldStop);

private:
    std::vector<char> m_buffer;
};

// A query of the subset the program writes, compiled once per search:
//  - predicates `attribute op value` joined with && and ||, grouped with
//    parentheses, negated with !; attributes kMDItemFSName and
//    kMDItemDisplayName (name patterns, == and !=), kMDItemContentTypeTree and
//    kMDItemContentType (a type identifier, == and !=),
//    kMDItemFSContentChangeDate and kMDItemContentModificationDate,
//    kMDItemFSCreationDate and kMDItemContentCreationDate (against
//    $time.today(N), N days from the start of today, or $time.now(N), N
//    seconds from now), and kMDItemFSSize (bytes); an unknown attribute
//    matches nothing;
//  - any other text is a plain query: every word (see QueryWord) must appear
//    in the item's name or in the text of the file.
// A text that begins like a predicate but does not parse matches nothing.
class SpotlightQuery {
public:
    SpotlightQuery(const QString &text, const QDateTime &now);
    ~SpotlightQuery();
    SpotlightQuery(SpotlightQuery &&) noexcept;

    bool isValid() const { return m_valid; }
    bool isPlain() const { return m_plain; }

    bool matches(QueryItem &item, ContentReader &reader, const std::function<bool()> &shouldStop) const;

    struct Node;

private:
    bool plainMatches(QueryItem &item, ContentReader &reader, const std::function<bool()> &shouldStop) const;

    bool m_valid = false;
    bool m_plain = false;
    std::unique_ptr<Node> m_root;
    std::vector<QueryWord> m_words; // plain query
};

} // namespace tarnbolt::platform
