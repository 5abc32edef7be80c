// One undo record per request: the session keeps the latest ten, and the
// model's undo takes back a record's shell lines and restores of files kept
// aside together, latest first, stopping at the first that fails.

#include "tarnbolt/model/TarnboltModel.h"

#include "platform/settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "util/Shared.h"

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

} // namespace
