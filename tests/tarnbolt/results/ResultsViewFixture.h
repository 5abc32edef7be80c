/*
 * Puts one QML item at a time into a shown window and lets a test look inside it. A test calls
 * load, changes the model, calls settle so that bindings catch up, then reads the items by object
 * name through find, textOf and shown. GoogleTest builds a new fixture for each test, so model,
 * clipboard and collected warnings start fresh.
 */
#pragma once

// A fixture for the results views: a real model and the results presenter,
// memory settings and a fake clock, a QML engine drawing in software with
// the design kit and the results' file actions, and a window to draw in.

#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/results/views/ResultRows.h"
#include "tarnbolt/results/views/ResultsPresenter.h"

#include "platform/settings/SettingsStore.h"
#include "support/QmlViewTesting.h"
#include "support/TestSupport.h"
#include "util/Shared.h"
#include "util/time/Clock.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace tarnbolt::test {

class ResultsViewFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Qt requires the graphics API to be chosen before the first QQuickWindow is built, so
        // this runs in the suite's setup and not in the constructor.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        DesignKit::registerTypes();
    }

    ResultsViewFixture()
    {
        FileActions::registerTypes(engine);
        model.setStatus(QStringLiteral("Ready"));
        // Copied text lands in the clipboard member, so tests can read it without touching the
        // system clipboard.
        presenter.writeClipboard = [this](const QString &text) { clipboard = text; };
        window.resize(760, 900);
        window.show();
    }
    // The destructor body runs before the members are destroyed, so the view goes while its
    // engine, window and presenter still exist.
    ~ResultsViewFixture() override { delete view; }

    QQuickItem *load(const QString &file, const QVariantMap &properties, QSizeF size = {340, 560})
    {
        // Pointers from an earlier load, and to items inside that view, are invalid after this.
        delete view;
        view = createItem(engine, QUrl(QStringLiteral("qrc:/tarnbolt/results/") + file), properties);
        if (!view)
            return nullptr;
        view->setParentItem(window.contentItem());
        view->setSize(size);
        settle();
        return view;
    }

    // Lets bindings, layouts and timers run, and draws a frame.
    QImage settle(int ms = 30)
    {
        // The condition is never true, so this waits the full time while events are handled.
        waitUntil([] { return false; }, std::chrono::milliseconds(ms));
        return window.grabWindow();
    }

    static QQuickItem *find(QQuickItem *root, const QString &name)
    {
        if (!root)
            return nullptr;
        for (QQuickItem *child : root->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = find(child, name))
                return found;
        }
        // Falls back to the QObject tree for items that are not among the visual children. The
        // root itself is never matched.
        for (QQuickItem *child : root->findChildren<QQuickItem *>(name))
            return child;
        return nullptr;
    }
    static QString textOf(QQuickItem *root, const QString &name)
    {
        QQuickItem *item = find(root, name);
        return item ? item->property("text").toString() : QStringLiteral("<no %1>").arg(name);
    }
    static bool shown(QQuickItem *root, const QString &name)
    {
        QQuickItem *item = find(root, name);
        return item && item->isVisible();
    }

    void expectNoWarnings()
    {
        EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.text();
        warnings.clear();
    }

    MessageCollector warnings;
    // Both overrides are declared before the model, so they are in place when it is built and
    // outlive it.
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    TarnboltModel model;
    ResultsPresenter presenter{model};
    QString clipboard;
    QQmlEngine engine;
    QQuickWindow window;
    QQuickItem *view = nullptr;
};

} // namespace tarnbolt::test
