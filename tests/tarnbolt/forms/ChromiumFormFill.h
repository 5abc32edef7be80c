#pragma once

// What the tests of whole form fills in a headless Chromium share: the
// fixture pages and the browser, made once for a test suite, and the
// program's form filler pointed at that browser. Needs TARNBOLT_FORM_FIXTURES
// (the fixture pages' folder) and tarnbolt_core.

#include "ChromiumFixture.h"

#include "tarnbolt/forms/FormMemory.h"
#include "tarnbolt/model/TarnboltModel.h"

#include <gtest/gtest.h>

#include <memory>

namespace tarnbolt::test {

// A test fixture (derived from `Base`) whose suite serves the fixture pages
// and runs one headless Chromium.
template <typename Base = ::testing::Test>
class ChromiumSuite : public Base {
protected:
    using Base::Base;

    static void SetUpTestSuite()
    {
        pages = std::make_unique<FixtureServer>(QStringLiteral(TARNBOLT_FORM_FIXTURES));
        browser = std::make_unique<HeadlessChromium>();
    }
    static void TearDownTestSuite()
    {
        browser.reset();
        pages.reset();
    }

    // The model fills forms in the suite's browser, with short waits, and
    // remembers no answers from earlier tests.
    static void fillFormsInBrowser(TarnboltModel &model)
    {
        model.formFlow().formFiller = std::make_unique<BrowserFormFiller>(
            browser->scripts, [](const WebBrowser &) { return QList<qint64>{browser->pid()}; });
        model.formFlow().formFiller->openWaitMs = 100;
        model.formFlow().formFiller->pickWaitMs = 100;
        model.formFlow().formWaitScale = 0.2;
        FormMemory::shared().forgetAll();
    }

    static inline std::unique_ptr<FixtureServer> pages;
    static inline std::unique_ptr<HeadlessChromium> browser;
};

} // namespace tarnbolt::test
