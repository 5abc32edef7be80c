// What a fill request does with the window it was made in, from what the
// two roads found: one table; and the command line a Chromium-family
// browser restarts with.

#include "tarnbolt/forms/PageReach.h"

#include <gtest/gtest.h>

using namespace tarnbolt;
using PageReach::Step;

namespace {

struct ReachCase {
    const char *what;
    PageReach::Facts facts;
    Step step;
};

// chromiumFamily, scriptsReach, switchOn, fieldsFound, showedNoPage, heldDocument, startedWithFlag
const ReachCase kCases[] = {
    {"fields on the DevTools road", {true, true, false, true, false, false, false}, Step::fill},
    {"fields on the accessibility road", {true, false, true, true, false, true, true}, Step::fill},
    {"a program's own form", {false, false, true, true, false, false, false}, Step::fill},
    {"Chromium, switch off", {true, false, false, false, false, false, false}, Step::askToRestart},
    {"Chromium with the flag, switch off", {true, false, false, false, false, false, true}, Step::askToRestart},
    {"Firefox, switch off", {false, false, false, false, false, false, false}, Step::restartHint},
    {"Chromium without the flag: frames and no page", {true, false, true, false, true, false, false}, Step::askToRestart},
    {"Chromium without the flag: no frame of the window", {true, false, true, false, false, false, false},
     Step::askToRestart},
    {"Chromium with the flag, page not drawn yet", {true, false, true, false, true, false, true}, Step::noPageAdvice},
    {"Chromium's blank tab in front", {true, false, true, false, true, true, false}, Step::noPageAdvice},
    {"the DevTools road reads a page without fields", {true, true, true, false, true, false, false}, Step::noPageAdvice},
    {"the DevTools road reads a page without fields, switch off", {true, true, false, false, false, false, false},
     Step::notAForm},
    {"Firefox shows no page", {false, false, true, false, true, false, false}, Step::noPageAdvice},
    {"a program's window without fields", {false, false, true, false, false, false, false}, Step::notAForm},
    {"Chromium's page without fields", {true, false, true, false, false, true, true}, Step::notAForm},
    // ... then: browser, ownPage, windowShown. The browser's own page in
    // front goes nowhere else, whatever it holds and however it was found.
    {"Chromium's new tab, found over DevTools", {true, false, true, false, false, false, false, true, true, true},
     Step::noPageAdvice},
    {"Firefox's settings, with fields of their own", {false, false, true, true, true, true, false, true, true, true},
     Step::noPageAdvice},
    {"Chromium without the flag, its address bar on its new tab", {true, false, true, false, true, false, false, true, true, true},
     Step::noPageAdvice},
    {"a browser's window that has just mapped", {false, false, true, false, false, false, false, true, false, false},
     Step::noPageAdvice},
    {"a program's window that shows no frame", {false, false, true, false, false, false, false, false, false, false},
     Step::notAForm},
};

TEST(PageReach, EachRoadsFindingsLeadToOneStep)
{
    for (const ReachCase &one : kCases)
        EXPECT_EQ(PageReach::step(one.facts), one.step) << one.what;
}

TEST(PageReach, TheChromiumFamilyIsTheBrowsersWithADevToolsRoad)
{
    QStringList family;
    for (const WebBrowser &browser : WebBrowser::all()) {
        if (PageReach::isChromiumFamily(browser))
            family.append(browser.appName);
    }
    EXPECT_EQ(family, (QStringList{"Google Chrome", "Google Chrome Canary", "Microsoft Edge", "Brave Browser", "Vivaldi",
                                   "Chromium"}));
}

TEST(PageReach, ARestartKeepsEverySwitchDropsThePagesAndTurnsFormFillingOnOnce)
{
    struct Restart {
        QStringList arguments;
        QStringList restarted;
    };
    const QString on = QString::fromLatin1(PageReach::kRendererFlag);
    const QString restore = QString::fromLatin1(PageReach::kRestoreFlag);
    const Restart cases[] = {
        {{}, {on, restore}},
        // Debian's own flags, the user's profile, sandbox and debugging port; the pages it opened.
        {{"--show-component-extension-options", "--load-extension", "--no-sandbox", "--user-data-dir=/home/a/p",
          "--remote-debugging-port=9222", "http://127.0.0.1/form.html", "about:blank"},
         {"--show-component-extension-options", "--load-extension", "--no-sandbox", "--user-data-dir=/home/a/p",
          "--remote-debugging-port=9222", on, restore}},
        // Started with either flag already: each once.
        {{restore, "--user-data-dir=/p", on}, {"--user-data-dir=/p", on, restore}},
        {{on + "=1", "--incognito"}, {"--incognito", on, restore}},
        // After "--" come pages only, even those that look like switches.
        {{"--user-data-dir=/p", "--", "--not-a-switch.html"}, {"--user-data-dir=/p", on, restore}},
    };
    for (const Restart &one : cases)
        EXPECT_EQ(PageReach::restartArguments(one.arguments), one.restarted) << one.arguments.join(u' ').toStdString();

    EXPECT_TRUE(PageReach::hasRendererFlag({"--no-sandbox", on}));
    EXPECT_TRUE(PageReach::hasRendererFlag({on + "=basic"}));
    EXPECT_FALSE(PageReach::hasRendererFlag({"--no-sandbox", "--", on}));
    EXPECT_FALSE(PageReach::hasRendererFlag({"--force-renderer-accessibility-x"}));
}

TEST(PageReach, TheQuestionNamesTheBrowser)
{
    EXPECT_EQ(PageReach::restartQuestion(QStringLiteral("Chromium")).toStdString(),
              "Chromium shows its pages to Tarnbolt only when started with form filling on. Restart Chromium now? Your "
              "tabs come back.");
}

} // namespace
