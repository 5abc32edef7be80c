#pragma once

// A fixture for tests of the command bar's QML views: a real model and the
// real presenters the views are given, with memory settings and a fake
// clock, and a QML engine drawing in software.

#include "tarnbolt/model/TarnboltModel.h"
#include "tarnbolt/command/CommandWindowPresenter.h"
#include "tarnbolt/designkit/DesignSystem.h"
#include "tarnbolt/command/PromptPresenter.h"
#include "tarnbolt/command/QuickActionsPresenters.h"

#include "util/Shared.h"
#include "platform/settings/SettingsStore.h"
#include "util/time/Clock.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

namespace tarnbolt::test {

class CommandBarViewFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        DesignKit::registerTypes();
    }

    CommandBarViewFixture() { model.setStatus(QStringLiteral("Ready")); }

    // What PromptView.qml is given.
    QVariantMap promptProperties()
    {
        return {{QStringLiteral("presenter"), QVariant::fromValue<QObject *>(&prompt)},
                {QStringLiteral("appModel"), QVariant::fromValue<QObject *>(&model)},
                {QStringLiteral("classicSection"), QVariant::fromValue<QObject *>(&classicSection)},
                {QStringLiteral("glowSection"), QVariant::fromValue<QObject *>(&glowSection)},
                {QStringLiteral("drawer"), QVariant::fromValue<QObject *>(&drawer)}};
    }

    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    platform::SharedOverride<platform::Clock> clock{std::make_unique<platform::FakeClock>()};
    TarnboltModel model;
    PromptPresenter prompt{model};
    QuickActionsSectionPresenter classicSection{model, false};
    QuickActionsSectionPresenter glowSection{model, true};
    ShortcutDrawerPresenter drawer{model};
    CommandWindowPresenter command{model};
    QQmlEngine engine;
};

} // namespace tarnbolt::test
