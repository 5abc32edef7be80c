// One undo record per request: the session keeps the latest ten, and the
// model's undo takes back a record's shell lines and restores of files kept
// aside together, latest first, stopping at the first that fails; an earlier
// request's undo takes back its own record alone.

#include "tarnbolt/model/TarnboltModel.h"

#include "platform/settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "util/Shared.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarnbolt;

namespace {

TEST(UndoRecords, TheLatestTenRequestsKeepTheirRecords)
{
    UndoRecords records;
    for (RequestId request = 1; request <= 12; ++request)
        records.recordFor(request)->addShell(QStringLiteral("undo %1").arg(request));
    EXPECT_EQ(records.size(), UndoRecords::kKept);
    EXPECT_EQ(records.find(1), nullptr);
    EXPECT_EQ(records.find(2), nullptr);
    for (RequestId request = 3; request <= 12; ++request) {
        ASSERT_NE(records.find(request), nullptr) << request;
        EXPECT_EQ(records.find(request)->textsLatestFirst(), QStringList{QStringLiteral("undo %1").arg(request)});
    }
    // Asking again gives the same record, and pushes nothing out.
    EXPECT_EQ(records.recordFor(3), records.find(3));
    EXPECT_NE(records.find(3), nullptr);
}

class RecordUndo : public ::testing::Test {
protected:
    platform::SharedOverride<platform::SettingsStore> settings{std::make_unique<platform::MemorySettingsStore>()};
    QTemporaryDir dir;
    TarnboltModel model;

    QString log() const
    {
        QFile file(dir.filePath(QStringLiteral("log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString appendLine(const QString &text) const
    {
        return QStringLiteral("echo %1 >> '%2'").arg(text, dir.filePath(QStringLiteral("log")));
    }
    // A shell line of a step that made the log: its undo may change it unasked.
    void addLine(UndoRecord &record, const QString &text) const
    {
        record.addShell(appendLine(text), {dir.filePath(QStringLiteral("log"))});
    }
    // A restore of kept-aside files that writes `text` to the log, or fails with `failure`.
    std::shared_ptr<KeptAsideRestore> restore(const QString &text, std::optional<QString> failure = std::nullopt) const
    {
        const QString path = dir.filePath(QStringLiteral("log"));
        return keptAsideRestore(QStringLiteral("Restore ") + text, [path, text, failure]() -> std::optional<QString> {
            if (failure)
                return failure;
            QFile file(path);
            if (!file.open(QIODevice::Append))
                return QStringLiteral("cannot write");
            file.write((text + QLatin1Char('\n')).toUtf8());
            return std::nullopt;
        });
    }
    void undoAndWait()
    {
        model.setUndoStatus(std::nullopt);
        model.undo();
        ASSERT_TRUE(test::waitUntil([&] { return model.undoStatus().has_value(); }));
    }
};

TEST_F(RecordUndo, ShellLinesAndKeptAsideRestoresUndoLatestFirst)
{
    const std::shared_ptr<UndoRecord> record = model.shownUndoRecord();
    addLine(*record, QStringLiteral("one"));
    record->addRestore(restore(QStringLiteral("two")));
    addLine(*record, QStringLiteral("three"));
    model.refreshUndo();
    model.setLastCommandDescription(QStringLiteral("the changes"));
    model.setIsUndoAvailable(true);
    ASSERT_EQ(model.undoSteps().size(), 3);
    EXPECT_EQ(model.undoSteps()[1], QStringLiteral("Restore two"));

    ASSERT_NO_FATAL_FAILURE(undoAndWait());
    EXPECT_EQ(model.undoStatus(), QStringLiteral("success")) << model.status().toStdString();
    EXPECT_EQ(model.status(), QStringLiteral("Undone — the changes"));
    EXPECT_EQ(log(), QStringLiteral("three\ntwo\none\n"));
    EXPECT_TRUE(record->isEmpty());
    EXPECT_FALSE(model.isUndoAvailable());
}

TEST_F(RecordUndo, AFailedRestoreStopsTheUndoAndStaysOfferedWithWhatIsLeft)
{
    const std::shared_ptr<UndoRecord> record = model.shownUndoRecord();
    addLine(*record, QStringLiteral("one"));
    record->addRestore(restore(QStringLiteral("two"), QStringLiteral("2 kept files are gone")));
    addLine(*record, QStringLiteral("three"));
    model.refreshUndo();
    model.setIsUndoAvailable(true);

    ASSERT_NO_FATAL_FAILURE(undoAndWait());
    EXPECT_EQ(model.undoStatus(), QStringLiteral("failed"));
    EXPECT_EQ(model.status(), QStringLiteral("Undo failed: 2 kept files are gone"));
    EXPECT_EQ(log(), QStringLiteral("three\n"));
    EXPECT_EQ(model.undoSteps(), (QStringList{QStringLiteral("Restore two"), appendLine(QStringLiteral("one"))}));
    EXPECT_TRUE(model.isUndoAvailable());
}

// A request that finished, with a step whose undo appends `undo` to the log.
RequestId finishedRequest(TarnboltModel &model, const QString &words, const QString &what, const QString &undoLine,
                          const QString &made)
{
    model.runInstant(words, QStringLiteral("Making"), QStringLiteral("folder"),
                     []() -> QCoro::Task<InstantReport> { co_return InstantReport{QStringLiteral("Made it."), {}, true}; });
    EXPECT_TRUE(test::waitUntil([&] { return !model.isWorking(); }));
    model.shownUndoRecord()->addShell(undoLine, {made});
    model.refreshUndo();
    model.setLastCommandDescription(what);
    model.setIsUndoAvailable(true);
    return model.currentRequest();
}

TEST_F(RecordUndo, AnEarlierRequestsUndoTakesBackItsOwnChangesAloneAndComesIntoTheViews)
{
    const QString made = dir.filePath(QStringLiteral("log"));
    const RequestId first = finishedRequest(model, QStringLiteral("make one"), QStringLiteral("Making one"),
                                            appendLine(QStringLiteral("first")), made);
    const RequestId second = finishedRequest(model, QStringLiteral("make two"), QStringLiteral("Making two"),
                                             appendLine(QStringLiteral("second")), made);
    ASSERT_NE(first, second);

    // The earlier one is listed with its own Undo; the shown one is not.
    QList<TarnboltModel::EarlierRequest> earlier = model.earlierRequests();
    ASSERT_EQ(earlier.size(), 1);
    EXPECT_EQ(earlier[0].request, first);
    EXPECT_EQ(earlier[0].text, QStringLiteral("make one"));
    EXPECT_EQ(earlier[0].what, QStringLiteral("Making one"));
    EXPECT_TRUE(earlier[0].undoable);

    // Nothing of an undo runs while a request does.
    model.setIsWorking(true);
    EXPECT_FALSE(model.canUndoEarlier());
    EXPECT_FALSE(model.undoEarlier(first));
    model.setIsWorking(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(log(), QString());

    // Undone: the first request's line alone ran, and the views show it.
    ASSERT_TRUE(model.undoEarlier(first));
    ASSERT_TRUE(test::waitUntil([&] { return model.undoStatus().has_value(); }));
    EXPECT_EQ(model.undoStatus(), QStringLiteral("success")) << model.status().toStdString();
    EXPECT_EQ(log(), QStringLiteral("first\n"));
    EXPECT_EQ(model.currentRequest(), first);
    EXPECT_EQ(model.lastRequest(), QStringLiteral("make one"));
    EXPECT_EQ(model.status(), QStringLiteral("Undone — Making one"));
    EXPECT_EQ(model.resultSummary(), QStringLiteral("Undone: Making one"));
    EXPECT_TRUE(model.showResults());

    // The request shown before is an earlier one now, its undo whole; the
    // first is undone and can no longer be.
    earlier = model.earlierRequests();
    ASSERT_EQ(earlier.size(), 1);
    EXPECT_EQ(earlier[0].request, second);
    EXPECT_TRUE(earlier[0].undoable);
    EXPECT_EQ(model.undoRecords().find(second)->textsLatestFirst(), QStringList{appendLine(QStringLiteral("second"))});
    EXPECT_FALSE(model.undoEarlier(first));
    EXPECT_FALSE(model.undoEarlier(second + 100)) << "a request whose record has gone";
    QCoreApplication::processEvents();
    EXPECT_EQ(log(), QStringLiteral("first\n"));

    // The second's own Undo, from the list.
    ASSERT_TRUE(model.undoEarlier(second));
    ASSERT_TRUE(test::waitUntil([&] { return model.undoStatus() == QStringLiteral("success"); }));
    EXPECT_EQ(log(), QStringLiteral("first\nsecond\n"));
    earlier = model.earlierRequests();
    ASSERT_EQ(earlier.size(), 1);
    EXPECT_EQ(earlier[0].request, first);
    EXPECT_TRUE(earlier[0].undone);
    EXPECT_FALSE(earlier[0].undoable);
}

} // namespace
