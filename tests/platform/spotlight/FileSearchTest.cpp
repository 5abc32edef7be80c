// The file search's own parts: the caseless finder against a plain search,
// the walk on several threads against the walk on one, and the contents
// search against grep -rliI on a tree of awkward files.

#include "platform/spotlight/CaselessFinder.h"
#include "platform/spotlight/FileTree.h"
#include "platform/spotlight/Spotlight.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>

// Paths in failure messages as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QByteArray &bytes, std::ostream *out)
{
    *out << '"' << bytes.toStdString() << '"';
}
QT_END_NAMESPACE

namespace tarnbolt::platform {
namespace {

// ---------------------------------------------------------------------------
// The caseless finder

qsizetype naiveIndex(QByteArrayView haystack, QByteArrayView needle)
{
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    for (qsizetype s = 0; s + needle.size() <= haystack.size(); ++s) {
        qsizetype k = 0;
        while (k < needle.size() && lower(haystack[s + k]) == lower(needle[k]))
            ++k;
        if (k == needle.size())
            return s;
    }
    return -1;
}

// Bytes that end right before a page no one may read, so that a finder that
// reads past the end of what it is given crashes the test.
class GuardedBytes {
public:
    GuardedBytes()
    {
        m_page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        m_size = 4 * m_page;
        void *memory = ::mmap(nullptr, m_size + m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(memory, MAP_FAILED);
        m_memory = static_cast<char *>(memory);
        ::mprotect(m_memory + m_size, m_page, PROT_NONE);
    }
    ~GuardedBytes() { ::munmap(m_memory, m_size + m_page); }

    QByteArrayView place(QByteArrayView bytes)
    {
        char *at = m_memory + m_size - bytes.size();
        std::memcpy(at, bytes.data(), static_cast<std::size_t>(bytes.size()));
        return {at, bytes.size()};
    }

private:
    std::size_t m_page = 0;
    std::size_t m_size = 0;
    char *m_memory = nullptr;
};

TEST(CaselessFinder, FindsTheFirstPlaceIgnoringAsciiCase)
{
    struct Case {
        QByteArray needle;
        QByteArray haystack;
        qsizetype expected;
    };
    const QByteArray long40 = QByteArray(40, 'a') + "Zanzibar";
    const Case cases[] = {
        {"", "anything", 0},
        {"x", "", -1},
        {"abc", "ab", -1},
        {"zanzibar", "Shipped to ZANZIBAR.", 11},
        {"ZanZibar", "zanzibar", 0},
        {"zanzibar", long40, 40},                               // past the first 32 candidates
        {"zanzibar", QByteArray(31, '-') + "zanzibaR", 31},     // last candidate of a full block
        {"zanzibar", QByteArray(100, 'z') + "anzibaz", -1},     // rare bytes everywhere, no match
        {"q", QByteArray(70, 'x') + "Q", 70},                   // one byte
        {"a-b", "A_B a-B", 4},                                  // non-letters compare as they are
        {"caf\xc3\xa9", "CAF\xc3\xa9", 0},                      // bytes above ASCII as they are
        {"caf\xc3\xa9", "CAF\xc3\x89", -1},                     // (É is not é here)
        {"@[", "`{", -1},                                       // neighbours of the letters are not letters
        {"aaa", "aaAaa", 0},
        {"ab", QByteArray("\0\0\0AB", 5), 3},
    };
    GuardedBytes guarded;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.needle.toStdString() + " in " + c.haystack.toStdString());
        const CaselessFinder finder(c.needle);
        EXPECT_EQ(finder.indexIn(c.haystack), c.expected);
        EXPECT_EQ(finder.indexIn(guarded.place(c.haystack)), c.expected);
    }
}

TEST(CaselessFinder, AgreesWithAPlainSearchOnRandomBytes)
{
    std::mt19937 random(20240611);
    // Few different bytes, so that rare-byte candidates and near misses abound.
    const QByteArray alphabet("aAbBzZ-\0\xff", 9);
    GuardedBytes guarded;
    for (int round = 0; round < 20000; ++round) {
        const auto length = static_cast<qsizetype>(random() % 300);
        QByteArray haystack(length, '\0');
        for (char &c : haystack)
            c = alphabet[static_cast<qsizetype>(random() % alphabet.size())];
        QByteArray needle;
        const auto needleLength = static_cast<qsizetype>(1 + random() % 9);
        if (length >= needleLength && random() % 2) {
            // A piece of the haystack, with its letter case flipped here and there.
            needle = haystack.mid(static_cast<qsizetype>(random() % (length - needleLength + 1)), needleLength);
            for (char &c : needle)
                if (random() % 3 == 0 && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
                    c = static_cast<char>(c ^ 0x20);
        } else {
            needle.resize(needleLength);
            for (char &c : needle)
                c = alphabet[static_cast<qsizetype>(random() % alphabet.size())];
        }
        const CaselessFinder finder(needle);
        const qsizetype expected = naiveIndex(haystack, needle);
        ASSERT_EQ(finder.indexIn(guarded.place(haystack)), expected)
            << "needle " << needle.toHex().toStdString() << " in " << haystack.toHex().toStdString();
    }
}

// ---------------------------------------------------------------------------
// A tree to search

class Fixture {
public:
    Fixture()
        : root(dir.path())
    {
        ::chmod(QFile::encodeName(root).constData(), 0755);
    }

    QByteArray encoded(const QByteArray &relative) const { return QFile::encodeName(root) + '/' + relative; }

    // Raw names: the tree holds names that are not UTF-8.
    void file(const QByteArray &relative, const QByteArray &content)
    {
        const QByteArray full = encoded(relative);
        QDir().mkpath(QFile::decodeName(full.left(full.lastIndexOf('/'))));
        const int fd = ::open(full.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << full.toStdString();
        ASSERT_EQ(::write(fd, content.constData(), static_cast<std::size_t>(content.size())), content.size());
        ::close(fd);
    }

    void link(const QByteArray &relative, const char *target)
    {
        ASSERT_EQ(::symlink(target, encoded(relative).constData()), 0);
    }

    void folder(const QByteArray &relative) { QDir().mkpath(QFile::decodeName(encoded(relative))); }

    QTemporaryDir dir;
    QString root;
};

// Runs `body` with the rights of the user nobody when the tests run as root
// (root reads every folder, so an unreadable one needs someone else).
template <class Body>
void asSomeoneElse(Body body)
{
    const bool asRoot = ::geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(::seteuid(65534), 0);
    }
    body();
    if (asRoot) {
        ASSERT_EQ(::seteuid(0), 0);
    }
}

// ---------------------------------------------------------------------------
// The walk on several threads

TEST(ParallelWalk, VisitsExactlyWhatTheWalkOnOneThreadVisitsFoldersFirst)
{
    Fixture tree;
    // Wide folders (shared out between threads), a deep branch, a loop and an
    // unreadable folder.
    for (int i = 0; i < 300; ++i)
        tree.file("wide/f" + QByteArray::number(i), "x");
    for (int a = 0; a < 12; ++a)
        for (int b = 0; b < 12; ++b)
            tree.file("grid/" + QByteArray::number(a) + "/" + QByteArray::number(b) + "/file", "x");
    QByteArray deep = "deep";
    for (int i = 0; i < 60; ++i)
        deep += "/d" + QByteArray::number(i);
    tree.file(deep + "/bottom", "x");
    tree.file("closed/inside", "x");
    tree.folder("empty");
    tree.link("loop", ".");
    tree.link("wide/up", "..");
    tree.file(".hidden/secret", "x");
    ::chmod(tree.encoded("closed").constData(), 0);

    for (const FileTree::WalkOptions options : {FileTree::WalkOptions{}, FileTree::WalkOptions{.skipHidden = true}}) {
        std::multiset<QByteArray> once;
        asSomeoneElse([&] {
            FileTree::walk(tree.root, options, [&](const FileTree::Entry &entry) {
                once.insert(entry.path.toByteArray());
                return FileTree::Step::descend;
            });
        });
        std::mutex lock;
        std::map<QByteArray, int> order; // path to the number of items visited before it
        int visits = 0;
        bool duplicate = false;
        bool wrongFolder = false;
        asSomeoneElse([&] {
            FileTree::parallelWalk(tree.root, options, 8, [&](const FileTree::Entry &entry, int worker) {
                // The open folder handed over is the item's own folder.
                struct stat byFolder {};
                struct stat byPath {};
                const QByteArray name = entry.name.toByteArray();
                const QByteArray path = entry.path.toByteArray();
                if (entry.folderFd >= 0
                    && (::fstatat(entry.folderFd, name.constData(), &byFolder, AT_SYMLINK_NOFOLLOW) != 0
                        || ::lstat(path.constData(), &byPath) != 0 || byFolder.st_ino != byPath.st_ino))
                    wrongFolder = true;
                EXPECT_GE(worker, 0);
                EXPECT_LT(worker, 8);
                const std::lock_guard guard(lock);
                duplicate = duplicate || !order.emplace(path, visits++).second;
                return FileTree::Step::descend;
            });
        });
        EXPECT_FALSE(duplicate);
        EXPECT_FALSE(wrongFolder);
        std::multiset<QByteArray> parallel;
        for (const auto &[path, index] : order)
            parallel.insert(path);
        EXPECT_EQ(parallel, once);
        EXPECT_EQ(once.count(tree.encoded("closed")), 1u);
        EXPECT_EQ(once.count(tree.encoded("closed/inside")), 0u);
        EXPECT_EQ(once.count(tree.encoded(deep + "/bottom")), 1u);
        EXPECT_EQ(once.count(tree.encoded(".hidden/secret")), options.skipHidden ? 0u : 1u);
        for (const auto &[path, index] : order) {
            const QByteArray parent = path.left(path.lastIndexOf('/'));
            if (parent != QFile::encodeName(tree.root)) {
                EXPECT_LT(order.at(parent), index) << path.toStdString();
            }
        }
    }
    ::chmod(tree.encoded("closed").constData(), 0755);
}

TEST(ParallelWalk, StopsEveryThreadAndSkipsWhatItIsToldTo)
{
    Fixture tree;
    for (int a = 0; a < 20; ++a)
        for (int b = 0; b < 50; ++b)
            tree.file("f" + QByteArray::number(a) + "/" + QByteArray::number(b), "x");
    tree.file("skipped/inside", "x");

    std::atomic<int> visits{0};
    std::atomic<bool> skippedEntered{false};
    EXPECT_TRUE(FileTree::parallelWalk(tree.root, {}, 4, [&](const FileTree::Entry &entry, int) {
        if (entry.path.endsWith("skipped/inside"))
            skippedEntered = true;
        if (entry.name == QByteArrayView("skipped"))
            return FileTree::Step::skipDescendants;
        return ++visits == 100 ? FileTree::Step::stop : FileTree::Step::descend;
    }));
    EXPECT_FALSE(skippedEntered);
    // Each thread ends the item it is on, then starts no other.
    EXPECT_GE(visits.load(), 100);
    EXPECT_LE(visits.load(), 103);

    EXPECT_FALSE(FileTree::parallelWalk(tree.root + "/no such folder", {}, 4,
                                        [](const FileTree::Entry &, int) { return FileTree::Step::descend; }));
}

// ---------------------------------------------------------------------------
// Contents against grep -rliI

// The files `grep -rliI <word>` lists below the root, in a UTF-8 locale.
std::set<QByteArray> grepFinds(const QString &root, const QString &word)
{
    QProcess grep;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    grep.setProcessEnvironment(environment);
    grep.start(QStringLiteral("grep"), {QStringLiteral("-rliIZ"), QStringLiteral("--"), word, root});
    EXPECT_TRUE(grep.waitForFinished(60000));
    std::set<QByteArray> paths;
    for (const QByteArray &path : grep.readAllStandardOutput().split('\0'))
        if (!path.isEmpty())
            paths.insert(path);
    return paths;
}

TEST(ContentSearch, FindsTheFilesGrepFindsForOneWord)
{
    Fixture tree;
    constexpr qsizetype kBlock = 256 * 1024; // the reader's block
    tree.file("plain.txt", "Shipped to Zanzibar on time.\n");
    tree.file("upper.md", "SHIPPED TO ZANZIBAR\n");
    tree.file("no match.txt", "shipped to Zurich, zanziba r\n");
    tree.file("binary at start.bin", QByteArray("zanzibar\0\0\x01", 11));
    tree.file("binary later.bin", QByteArray(600000, 'x') + QByteArray("\0zanzibar", 9));
    // Text lines, then a NUL byte far beyond the first block either reads
    // (grep's grows with the longest line it has met, here under 1 MB).
    QByteArray lines;
    for (int i = 0; i < 40000; ++i)
        lines += QByteArray(99, 'x') + '\n';
    tree.file("text then binary.dat", "zanzibar\n" + lines + QByteArray("\0", 1));
    // A word across the reader's block border, ASCII and UTF-8 (é split in two).
    tree.file("border.txt", QByteArray(kBlock - 4, '.') + "zAnZiBaR" + QByteArray(100, '.'));
    tree.file("border-utf8.txt", QByteArray(kBlock - 4, '.') + "r\xc3\xa9sum\xc3\xa9 " + QByteArray(100, '.'));
    tree.file("border-miss.txt", QByteArray(kBlock - 4, '.') + "zanzi\nbar" + QByteArray(100, '.'));
    tree.file("Ünïcödé näme/german.txt", "Die STRASSE und die Straße und ΣΟΦΊΑ.\n");
    tree.file("lettres/cv.txt", "Mon R\xc3\x89SUM\xc3\x89 est pr\xc3\xaat.\n");
    tree.file("plain-cv.txt", "a resume without accents\n");
    tree.file("bad-\xff-name.txt", "zanzibar in a file whose name is not UTF-8\n");
    tree.file("latin1.txt", "caf\xe9 \xe0 Zanzibar\n"); // not UTF-8 inside
    tree.file("empty.txt", "");
    tree.file("deep/a/b/c/d/e/f/g/h/i/j/k.txt", "zanzibar, deep down\n");
    tree.file("closed/hidden-away.txt", "zanzibar\n");
    tree.link("loop", ".");
    tree.link("back", "..");
    tree.link("link-to-file.txt", "plain.txt"); // grep -r skips links it meets, as we do
    ::chmod(tree.encoded("closed").constData(), 0);

    // Words that no name holds: grep reads only contents.
    const QString words[] = {
        QStringLiteral("zanzibar"),    QStringLiteral("ZANZIBAR"), QStringLiteral("straße"),
        QStringLiteral("résumé"),      QStringLiteral("RÉSUMÉ"),   QStringLiteral("σοφία"),
        QStringLiteral("resume"),      QStringLiteral("shipped"),  QStringLiteral("z"),
        QStringLiteral("nowhere1234"),
    };
    for (const QString &word : words) {
        SCOPED_TRACE(word.toStdString());
        std::set<QByteArray> expected;
        std::set<QByteArray> ours;
        std::set<QByteArray> oursByWords;
        asSomeoneElse([&] {
            expected = grepFinds(tree.root, word);
            SpotlightRequest request;
            request.folder = tree.root;
            request.query = word;
            EXPECT_TRUE(LinuxSpotlight::search(
                request, QDateTime::currentDateTime(), [] { return false; },
                [&](QByteArrayView path) { ours.insert(path.toByteArray()); }, 4));
            WordsRequest byWords;
            byWords.folder = tree.root;
            byWords.words = {word};
            EXPECT_TRUE(LinuxSpotlight::searchWords(
                byWords, [] { return false; }, [&](const WordHit &hit) { oursByWords.insert(hit.path); }, 4));
        });
        EXPECT_EQ(ours, expected);
        EXPECT_EQ(oursByWords, ours);
        // Each word finds what it was put there for (so the sets do not agree by being empty).
        const std::map<QString, QByteArray> planted{
            {QStringLiteral("zanzibar"), "border.txt"},
            {QStringLiteral("RÉSUMÉ"), "border-utf8.txt"},
            {QStringLiteral("résumé"), "lettres/cv.txt"},
            {QStringLiteral("σοφία"), "Ünïcödé näme/german.txt"},
            {QStringLiteral("straße"), "Ünïcödé näme/german.txt"},
            {QStringLiteral("resume"), "plain-cv.txt"},
        };
        if (const auto it = planted.find(word); it != planted.end()) {
            EXPECT_EQ(ours.count(tree.encoded(it->second)), 1u);
        }
    }
    ::chmod(tree.encoded("closed").constData(), 0755);
    ::unlink(tree.encoded("bad-\xff-name.txt").constData()); // Qt cannot name it to remove it with the tree
}

TEST(ContentSearch, CountsEachWordOnceInOnePass)
{
    Fixture tree;
    tree.file("all.txt", "tax return 2023");
    tree.file("two.txt", "tax and 2023");
    tree.file("tax-notes.txt", "nothing else"); // the name holds tax
    tree.file("one.txt", "return only");
    WordsRequest request;
    request.folder = tree.root;
    request.words = {QStringLiteral("tax"), QStringLiteral("return"), QStringLiteral("2023")};
    std::map<QByteArray, std::pair<std::uint64_t, int>> hits;
    EXPECT_TRUE(LinuxSpotlight::searchWords(
        request, [] { return false; },
        [&](const WordHit &hit) { hits[hit.path.mid(hit.path.lastIndexOf('/') + 1)] = {hit.mask, hit.count}; }, 3));
    // All three words, or all but one; one word alone is not listed.
    const std::map<QByteArray, std::pair<std::uint64_t, int>> expected{
        {"all.txt", {0b111, 3}},
        {"two.txt", {0b101, 2}},
    };
    EXPECT_EQ(hits, expected);
}

} // namespace
} // namespace tarnbolt::platform
