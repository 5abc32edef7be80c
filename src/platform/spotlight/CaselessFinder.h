#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>

namespace tarnbolt::platform {

// Finds an ASCII needle in bytes, ignoring the letter case of A-Z, without
// lower-casing the bytes searched. The scan looks for the needle's two
// rarest bytes (both letter cases) at their places in the needle, sixteen
// candidate positions at a time, and checks the whole needle only where both
// are present. Bytes outside ASCII compare as they are, so a UTF-8 needle of
// ASCII letters is found in UTF-8 text exactly where it occurs.
class CaselessFinder {
public:
    CaselessFinder() = default;
    explicit CaselessFinder(QByteArrayView needle);

    // The first position at which the needle occurs, or -1. An empty needle
    // occurs at 0.
    qsizetype indexIn(QByteArrayView haystack) const;
    bool isIn(QByteArrayView haystack) const { return indexIn(haystack) >= 0; }

    // The needle in lower case.
    const QByteArray &needle() const { return m_needle; }
    qsizetype size() const { return m_needle.size(); }

private:
    bool matchesAt(const char *at) const;
    qsizetype scalarIndexIn(const char *data, qsizetype from, qsizetype last) const;

    QByteArray m_needle;
    qsizetype m_rare1 = 0; // the rarest byte's place in the needle
    qsizetype m_rare2 = 0; // the next rarest byte's place (another place when there is one)
};

} // namespace tarnbolt::platform
