#include "platform/pagescripts/PageScripts.h"

#include "util/Shared.h"
#include "platform/pagescripts/DevToolsPageScripts.h"

namespace tarnbolt::platform {

PageScripts &PageScripts::shared()
{
    return Shared<PageScripts>::get();
}

std::unique_ptr<PageScripts> PageScripts::makeDefault()
{
    return std::make_unique<DevToolsPageScripts>();
}

QCoro::Task<QStringList> PageScripts::otherOriginFrames(qint64, QString)
{
    co_return QStringList();
}

QCoro::Task<PageScriptResult> PageScripts::runInFrame(qint64, QString, QString)
{
    co_return PageScriptResult::failure(PageScriptResult::Status::noPage);
}

QCoro::Task<PageScriptResult> FakePageScripts::run(qint64 pid, QString script)
{
    return runInFrame(pid, {}, std::move(script));
}

QCoro::Task<QStringList> FakePageScripts::otherOriginFrames(qint64, QString)
{
    co_return otherFrames;
}

QCoro::Task<PageScriptResult> FakePageScripts::runInFrame(qint64 pid, QString frame, QString script)
{
    pids.append(pid);
    scripts.append(script);
    frames.append(frame);
    if (answers.isEmpty())
        co_return PageScriptResult::success({});
    co_return answers.takeFirst();
}

} // namespace tarnbolt::platform
