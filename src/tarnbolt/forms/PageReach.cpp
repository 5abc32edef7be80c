#include "tarnbolt/forms/PageReach.h"

namespace tarnbolt::PageReach {

Step step(const Facts &facts)
{
    if (facts.ownPage)
        return Step::noPageAdvice;
    if (facts.fieldsFound)
        return Step::fill;
    if (!facts.scriptsReach && !facts.switchOn)
        return facts.chromiumFamily ? Step::askToRestart : Step::restartHint;
    // No document at all in a Chromium started without form filling on: it
    // shows its frames and never a page, whatever the page holds.
    if (facts.chromiumFamily && !facts.scriptsReach && !facts.heldDocument && !facts.startedWithFlag)
        return Step::askToRestart;
    // A browser window that shows nothing of itself yet is not judged by
    // the agent either.
    if (facts.browser && !facts.windowShown)
        return Step::noPageAdvice;
    // A document that shows nothing is a blank or unfinished front tab.
    return facts.showedNoPage ? Step::noPageAdvice : Step::notAForm;
}

bool isChromiumFamily(const WebBrowser &browser)
{
    return !browser.isSafari && !browser.accessibilityOnly && !browser.executable.isEmpty();
}

bool hasRendererFlag(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--"))
            return false;
        if (argument == QLatin1String(kRendererFlag) || argument.startsWith(QLatin1String(kRendererFlag) + u'='))
            return true;
    }
    return false;
}

QStringList restartArguments(const QStringList &arguments)
{
    QStringList kept;
    for (const QString &argument : arguments) {
        // After "--" come pages only.
        if (argument == QLatin1String("--"))
            break;
        if (!argument.startsWith(u'-'))
            continue;
        if (argument == QLatin1String(kRestoreFlag) || argument == QLatin1String(kRendererFlag)
            || argument.startsWith(QLatin1String(kRendererFlag) + u'='))
            continue;
        kept.append(argument);
    }
    kept.append(QString::fromLatin1(kRendererFlag));
    kept.append(QString::fromLatin1(kRestoreFlag));
    return kept;
}

QString restartQuestion(const QString &browserName)
{
    return browserName + QStringLiteral(" shows its pages to Tarnbolt only when started with form filling on. Restart ")
        + browserName + QStringLiteral(" now? Your tabs come back.");
}

QString leftAsItIs(const QString &browserName)
{
    return browserName + QStringLiteral(" shows its pages to Tarnbolt only when started with form filling on. It was "
                                        "left as it is.");
}

} // namespace tarnbolt::PageReach
