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

QCoro::Task<PageScriptResult> FakePageScripts::run(qint64 pid, QString script)
{
    pids.append(pid);
    scripts.append(script);
    if (answers.isEmpty())
        co_return PageScriptResult::success({});
    co_return answers.takeFirst();
}

} // namespace tarnbolt::platform
