/*
 * Cuts outgoing text into message-sized pieces, supplies the help text, and decides whether a
 * whole message means yes or no. The functions share no state, and the word lists are built once
 * and then only read. Matching is exact, so the caller has to trim and lower-case the text first,
 * as TelegramRemote's handle and command do between them.
 */
#include "tarnbolt/telegram/PhoneText.h"

#include <algorithm>

namespace tarnbolt::PhoneText {

QStringList splitMessage(const QString &text, int limit)
{
    // A limit of 1 could not hold a surrogate pair: stepping back from its first half would leave
    // a length of 0, and the loop would not advance.
    if (text.isEmpty() || limit < 2)
        return {text};
    QStringList pieces;
    qsizetype at = 0;
    while (at < text.size()) {
        // 9000 units with a limit of 4000 give pieces of 4000, 4000 and 1000.
        qsizetype length = std::min<qsizetype>(limit, text.size() - at);
        // A piece never ends on the first half of a surrogate pair.
        if (at + length < text.size() && text.at(at + length - 1).isHighSurrogate())
            --length;
        pieces.append(text.mid(at, length));
        at += length;
    }
    return pieces;
}

QString helpText()
{
    return QStringList{
        QStringLiteral("Send me anything you'd ask Tarnbolt on your computer, for example:"),
        QStringLiteral("• Open Spotify and play some focus music"),
        QStringLiteral("• What's in my Downloads folder?"),
        QStringLiteral("• Set my volume to 30%"),
        QStringLiteral("• Remind me at 5pm to call Noor"),
        QString(),
        QStringLiteral("I'll ask before deleting, overwriting or sending anything."),
        QString(),
        QStringLiteral("/screenshot – see the screen"),
        QStringLiteral("/stop – stop what I'm doing"),
        QStringLiteral("/undo – undo the last task"),
    }.join(QLatin1Char('\n'));
}

bool isYesWord(const QString &lowered)
{
    static const QStringList words{QStringLiteral("yes"), QStringLiteral("y"),    QStringLiteral("ok"),
                                   QStringLiteral("okay"), QStringLiteral("sure"), QStringLiteral("do it"),
                                   QStringLiteral("go")};
    // The whole text must match, so "yes please" is not a yes.
    return words.contains(lowered);
}

bool isNoWord(const QString &lowered)
{
    static const QStringList words{QStringLiteral("no"),     QStringLiteral("n"),     QStringLiteral("stop"),
                                   QStringLiteral("cancel"), QStringLiteral("don't"), QStringLiteral("dont")};
    return words.contains(lowered);
}

} // namespace tarnbolt::PhoneText
