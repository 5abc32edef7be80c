/*
 * Turns the model's cleanup categories and the outcome of the last clean into texts, numbers and
 * rows a view can bind to. Nothing is cached: a getter works its value out from the model when
 * called, and several model signals feed the one changed signal that tells bindings to read again.
 * Selection travels the other way, written straight into the categories and then announced through
 * the model. Cleaning and dismissing are handed to the model.
 */
#include "tarnbolt/results/views/CleanupPresenter.h"

#include "tarnbolt/model/TarnboltModel.h"

#include "util/format/ByteCount.h"

#include <QColor>
#include <QVariantMap>

#include <algorithm>

namespace tarnbolt {

namespace {

// The header, the rows and the footer all format sizes here, so the same number of bytes reads the
// same in each.
QString fileSize(qint64 bytes)
{
    return platform::formatByteCount(bytes, platform::ByteCountStyle::file);
}

} // namespace

CleanupPresenter::CleanupPresenter(TarnboltModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
    // The braced list only compiles while its signals share one member pointer type, so a signal
    // with parameters needs its own connect. A getter that starts reading another model value
    // needs that value's signal here, or its binding goes stale.
    for (auto signal : {&TarnboltModel::cleanupCategoriesChanged, &TarnboltModel::cleanupCompleteChanged,
                        &TarnboltModel::cleanupFreedBytesChanged, &TarnboltModel::cleanupEmptiedTrashChanged,
                        &TarnboltModel::cleanupFailuresChanged})
        connect(&model, signal, this, &CleanupPresenter::changed);
}

qint64 CleanupPresenter::totalSize() const
{
    qint64 total = 0;
    for (const auto &category : m_model.cleanupCategories())
        total += category->sizeBytes();
    return total;
}

qint64 CleanupPresenter::selectedSize() const
{
    qint64 total = 0;
    for (const auto &category : m_model.cleanupCategories()) {
        // Dangerous categories count as well once selected; only totalSize() ignores the
        // selection.
        if (category->isSelected())
            total += category->sizeBytes();
    }
    return total;
}

qint64 CleanupPresenter::maxCategorySize() const
{
    // Starting at 0 makes an empty list, or one with nothing in it, return 0; rows() must guard
    // its division against that.
    qint64 largest = 0;
    for (const auto &category : m_model.cleanupCategories())
        largest = std::max(largest, category->sizeBytes());
    return largest;
}

bool CleanupPresenter::isScanning() const
{
    const CleanupCategoryList &categories = m_model.cleanupCategories();
    return std::any_of(categories.cbegin(), categories.cend(), [](const auto &c) { return c->isScanning(); });
}

bool CleanupPresenter::allSafeSelected() const
{
    const CleanupCategoryList &categories = m_model.cleanupCategories();
    // Dangerous categories are passed over, so a safe one selected beside an unselected dangerous
    // one gives true. With no safe category at all the answer is also true.
    return std::all_of(categories.cbegin(), categories.cend(),
                       [](const auto &c) { return c->isDangerous || c->isSelected(); });
}

QString CleanupPresenter::title() const
{
    // Completion is tested first, so a finished clean keeps its title even if a category scans
    // again.
    if (m_model.cleanupComplete())
        return QStringLiteral("Cleanup Complete");
    return isScanning() ? QStringLiteral("Scanning…") : QStringLiteral("Free up Space");
}

QString CleanupPresenter::subtitle() const
{
    // Until a clean completes this counts all categories, selected or not; the selection has its
    // own text in selectedSizeText().
    if (!m_model.cleanupComplete())
        return QStringLiteral("Found ") + fileSize(totalSize()) + QStringLiteral(" of clutter");
    if (m_model.cleanupEmptiedTrash())
        return QStringLiteral("Freed ") + fileSize(m_model.cleanupFreedBytes());
    return QStringLiteral("Moved ") + fileSize(m_model.cleanupFreedBytes())
        + QStringLiteral(" to the Trash. Put Back restores anything; empty the Trash to free the space.");
}

QVariantList CleanupPresenter::rows() const
{
    // Taken once before the loop, as it walks the whole list itself.
    const qint64 maxBytes = maxCategorySize();
    QVariantList rows;
    for (const auto &category : m_model.cleanupCategories()) {
        QVariantMap row;
        row.insert(QStringLiteral("name"), category->name);
        row.insert(QStringLiteral("icon"), category->icon);
        row.insert(QStringLiteral("color"), category->iconColor);
        row.insert(QStringLiteral("sizeText"), fileSize(category->sizeBytes()));
        row.insert(QStringLiteral("scanning"), category->isScanning());
        row.insert(QStringLiteral("selected"), category->isSelected());
        // Relative to the largest category, not to the total: sizes 200, 50 and 0 give 1.0, 0.25
        // and 0. The test keeps 0 / 0 out when everything is empty.
        row.insert(QStringLiteral("fraction"),
                   maxBytes < 1 ? 0.0 : double(category->sizeBytes()) / double(maxBytes));
        // A size of 0 during a scan may still grow, so the row is dimmed only once its scan has
        // ended.
        row.insert(QStringLiteral("dimmed"), category->sizeBytes() == 0 && !category->isScanning());
        rows.append(row);
    }
    return rows;
}

QString CleanupPresenter::selectedSizeText() const
{
    return fileSize(selectedSize());
}

// Clean stays after a clean: what is still selected and not yet cleaned
// (the Trash, chosen once the caches went there) is cleaned from the
// cleaned state, without closing the panel. A cleaned category is unselected.
bool CleanupPresenter::cleanEnabled() const
{
    // Bytes are tested, not checkmarks: a selection made up of empty categories leaves the button
    // disabled.
    return selectedSize() > 0 && !isScanning() && !m_model.isCleaning();
}

QString CleanupPresenter::allNoneLabel() const
{
    // Names what the next click does, so it has to follow the same test as toggleAll().
    return allSafeSelected() ? QStringLiteral("None") : QStringLiteral("All");
}

QString CleanupPresenter::allNoneSymbol() const
{
    return allSafeSelected() ? QStringLiteral("square") : QStringLiteral("checkmark.square.fill");
}

QString CleanupPresenter::failureNote() const
{
    // Failures are reported only in the completed state; before that the count is taken as 0 and
    // the note stays empty.
    const qsizetype count = m_model.cleanupComplete() ? m_model.cleanupFailures().size() : 0;
    if (count == 0)
        return QString();
    return QString::number(count)
        + (count == 1 ? QStringLiteral(" item couldn't be removed") : QStringLiteral(" items couldn't be removed"));
}

QVariantList CleanupPresenter::cleanGradient()
{
    return {QColor::fromRgbF(0.2f, 0.7f, 0.4f), QColor::fromRgbF(0.15f, 0.6f, 0.5f)};
}

void CleanupPresenter::toggle(int row)
{
    const CleanupCategoryList &categories = m_model.cleanupCategories();
    // The index counts in the order of rows(), which walks the same list; one outside it is
    // ignored.
    if (row < 0 || row >= categories.size())
        return;
    const auto &category = categories[row];
    if (category->isDangerous && !category->hasCleanSteps())
        return;
    category->setIsSelected(!category->isSelected());
    // Announced after the write, so that whoever reacts reads the new selection.
    m_model.announceCleanupChange();
}

void CleanupPresenter::toggleAll()
{
    // Decided once, before anything changes. With A and B both selected, asking again inside the
    // loop would clear A, then find not all selected and leave B on.
    const bool select = !allSafeSelected();
    for (const auto &category : m_model.cleanupCategories()) {
        if (!category->isDangerous)
            category->setIsSelected(select);
    }
    m_model.announceCleanupChange();
}

void CleanupPresenter::clean()
{
    m_model.performCleanup();
}

void CleanupPresenter::close()
{
    m_model.dismissCleanup();
}

} // namespace tarnbolt
