#include "platform/spotlight/CaselessFinder.h"

#include <array>
#include <string_view>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TARNBOLT_FINDER_X86 1
#endif

namespace tarnbolt::platform {

namespace {

constexpr char lowerAscii(char c)
{
    return static_cast<unsigned char>(c - 'A') < 26u ? static_cast<char>(c + 32) : c;
}

constexpr char upperAscii(char c)
{
    return static_cast<unsigned char>(c - 'a') < 26u ? static_cast<char>(c - 32) : c;
}

// How common each byte is in text and program source, both letter cases
// counted together: 255 for the most common (the space), falling along the
// list below; bytes that are not listed (control and non-ASCII bytes) count as
// the rarest.
constexpr std::array<std::uint8_t, 256> makeCommonness()
{
    constexpr std::string_view commonFirst =
        " etaoinsrhldcumfpgwyb,.vk\n-\"_'x)(;0j1q=2:z/*!?$35>{}49[]867\\+|&<%@#^`~\t\r";
    std::array<std::uint8_t, 256> table{};
    for (std::size_t i = 0; i < commonFirst.size(); ++i) {
        const auto rank = static_cast<std::uint8_t>(255 - i);
        table[static_cast<unsigned char>(commonFirst[i])] = rank;
        table[static_cast<unsigned char>(upperAscii(commonFirst[i]))] = rank;
    }
    return table;
}

constexpr std::array<std::uint8_t, 256> kCommonness = makeCommonness();

#ifdef TARNBOLT_FINDER_X86

bool hasAvx2()
{
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
}

#endif

} // namespace

CaselessFinder::CaselessFinder(QByteArrayView needle)
{
    m_needle.resize(needle.size());
    for (qsizetype i = 0; i < needle.size(); ++i)
        m_needle[i] = lowerAscii(needle[i]);
    // The rarest byte, then the rarest at another place; among equals the later
    // place, which spreads the two apart.
    const auto commonness = [&](qsizetype i) { return kCommonness[static_cast<unsigned char>(m_needle[i])]; };
    for (qsizetype i = 1; i < m_needle.size(); ++i)
        if (commonness(i) <= commonness(m_rare1))
            m_rare1 = i;
    m_rare2 = m_rare1;
    for (qsizetype i = 0; i < m_needle.size(); ++i)
        if (i != m_rare1 && (m_rare2 == m_rare1 || commonness(i) <= commonness(m_rare2)))
            m_rare2 = i;
}

bool CaselessFinder::matchesAt(const char *at) const
{
    const char *needle = m_needle.constData();
    for (qsizetype i = 0, size = m_needle.size(); i < size; ++i)
        if (lowerAscii(at[i]) != needle[i])
            return false;
    return true;
}

qsizetype CaselessFinder::scalarIndexIn(const char *data, qsizetype from, qsizetype last) const
{
    const char lower1 = m_needle[m_rare1];
    const char upper1 = upperAscii(lower1);
    for (qsizetype s = from; s <= last; ++s) {
        const char c = data[s + m_rare1];
        if ((c == lower1 || c == upper1) && matchesAt(data + s))
            return s;
    }
    return -1;
}

#ifdef TARNBOLT_FINDER_X86

namespace {

// The candidate starts [from, last] checked 32 at a time; answers the first
// match, or -1 with `from` moved to the first start not checked.
__attribute__((target("avx2"))) qsizetype scanAvx2(const char *data, qsizetype &from, qsizetype last,
                                                  qsizetype rare1, qsizetype rare2, const QByteArray &needle,
                                                  bool (*verify)(const CaselessFinder &, const char *),
                                                  const CaselessFinder &finder)
{
    const __m256i lower1 = _mm256_set1_epi8(needle[rare1]);
    const __m256i upper1 = _mm256_set1_epi8(upperAscii(needle[rare1]));
    const __m256i lower2 = _mm256_set1_epi8(needle[rare2]);
    const __m256i upper2 = _mm256_set1_epi8(upperAscii(needle[rare2]));
    qsizetype s = from;
    for (; s + 31 <= last; s += 32) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + s + rare1));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(data + s + rare2));
        const __m256i hits1 = _mm256_or_si256(_mm256_cmpeq_epi8(first, lower1), _mm256_cmpeq_epi8(first, upper1));
        const __m256i hits2 = _mm256_or_si256(_mm256_cmpeq_epi8(second, lower2), _mm256_cmpeq_epi8(second, upper2));
        auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(hits1, hits2)));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (verify(finder, data + s + bit))
                return s + bit;
            mask &= mask - 1;
        }
    }
    from = s;
    return -1;
}

} // namespace

#endif

qsizetype CaselessFinder::indexIn(QByteArrayView haystack) const
{
    const qsizetype size = m_needle.size();
    if (size == 0)
        return 0;
    if (haystack.size() < size)
        return -1;
    const char *data = haystack.data();
    const qsizetype last = haystack.size() - size; // the last place the needle can start
    qsizetype s = 0;
#ifdef TARNBOLT_FINDER_X86
    // Every byte loaded lies below data + last + size: a load of 16 (or 32)
    // bytes at s + rare, rare < size, ends at or before last + size when
    // s + 15 (or 31) <= last.
    if (hasAvx2()) {
        const qsizetype found = scanAvx2(
            data, s, last, m_rare1, m_rare2, m_needle,
            [](const CaselessFinder &finder, const char *at) { return finder.matchesAt(at); }, *this);
        if (found >= 0)
            return found;
    }
    const __m128i lower1 = _mm_set1_epi8(m_needle[m_rare1]);
    const __m128i upper1 = _mm_set1_epi8(upperAscii(m_needle[m_rare1]));
    const __m128i lower2 = _mm_set1_epi8(m_needle[m_rare2]);
    const __m128i upper2 = _mm_set1_epi8(upperAscii(m_needle[m_rare2]));
    for (; s + 15 <= last; s += 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + s + m_rare1));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + s + m_rare2));
        const __m128i hits1 = _mm_or_si128(_mm_cmpeq_epi8(first, lower1), _mm_cmpeq_epi8(first, upper1));
        const __m128i hits2 = _mm_or_si128(_mm_cmpeq_epi8(second, lower2), _mm_cmpeq_epi8(second, upper2));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(hits1, hits2)));
        while (mask) {
            const int bit = __builtin_ctz(mask);
            if (matchesAt(data + s + bit))
                return s + bit;
            mask &= mask - 1;
        }
    }
#endif
    return scalarIndexIn(data, s, last);
}

} // namespace tarnbolt::platform
