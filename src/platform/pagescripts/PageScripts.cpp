/*
 * Tells addresses of browser-made pages from web pages, gives frame access a default that finds
 * nothing, and supplies a fake that replays queued answers. The fake's page runs go through its
 * frame runs, so both are recorded in one place.
 */
#include "platform/pagescripts/PageScripts.h"

#include "util/Shared.h"
#include "platform/pagescripts/DevToolsPageScripts.h"

#include <QStringList>

namespace tarnbolt::platform {

bool isBrowsersOwnPage(const QString &address)
{
    // The schemes of the pages browsers make themselves (Chromium's and its
    // family's, Firefox's), and a tab that holds nothing yet.
    static const QStringList schemes = {
        QStringLiteral("chrome"),      QStringLiteral("chrome-untrusted"), QStringLiteral("chrome-error"),
        QStringLiteral("chrome-search"), QStringLiteral("chrome-native"),  QStringLiteral("devtools"),
        QStringLiteral("edge"),        QStringLiteral("brave"),            QStringLiteral("vivaldi"),
        QStringLiteral("opera"),       QStringLiteral("about"),            QStringLiteral("view-source"),
        QStringLiteral("resource"),
    };
    const QString trimmed = address.trimmed();
    if (trimmed.isEmpty())
        return true;
    // "ABOUT:blank" yields "about" and matches; "localhost:8080" yields "localhost" and does not.
    // Without a colon the index is -1, with a leading one 0, and both count as ordinary pages.
    const qsizetype colon = trimmed.indexOf(u':');
    return colon > 0 && schemes.contains(trimmed.left(colon).toLower());
}

PageScripts &PageScripts::shared()
{
    return Shared<PageScripts>::get();
}

std::unique_ptr<PageScripts> PageScripts::makeDefault()
{
    return std::make_unique<DevToolsPageScripts>();
}

// Not pure virtual, so an implementation that only handles whole pages need not override it.
QCoro::Task<QList<PageFrame>> PageScripts::otherOriginFrames(qint64, QString)
{
    co_return QList<PageFrame>();
}

QCoro::Task<PageScriptResult> PageScripts::runInFrame(qint64, QString, QString)
{
    co_return PageScriptResult::failure(PageScriptResult::Status::noPage);
}

QCoro::Task<PageScriptResult> FakePageScripts::run(qint64 pid, QString script)
{
    return runInFrame(pid, {}, std::move(script));
}

QCoro::Task<QList<PageFrame>> FakePageScripts::otherOriginFrames(qint64, QString)
{
    co_return otherFrames;
}

QCoro::Task<PageScriptResult> FakePageScripts::runInFrame(qint64 pid, QString frame, QString script)
{
    // The three lists grow together: the same index in each describes one run, even when no answer
    // is queued.
    pids.append(pid);
    scripts.append(script);
    frames.append(frame);
    if (answers.isEmpty())
        co_return PageScriptResult::success({});
    co_return answers.takeFirst();
}

} // namespace tarnbolt::platform
