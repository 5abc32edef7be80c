/*
 * Serves one clipboard interface in two ways: over QClipboard and from a list of formats in
 * memory. On the Qt side, each call fetches the current MIME data afresh, and the clipboard's
 * change signal drives the change count, so writes don't touch the count themselves. The in-memory
 * side has no such signal, so its writing methods replace the held formats first and then raise
 * the count and emit the signal.
 */
#include "platform/clipboard/Clipboard.h"

#include "util/Shared.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tarnbolt::platform {

namespace {

const QString kPlainText = QStringLiteral("text/plain");

QClipboard *systemClipboard()
{
    // Null while no application object exists; callers then return empty results or do nothing.
    return qGuiApp ? QGuiApplication::clipboard() : nullptr;
}

// The clipboard owns the returned data and may invalidate it when its content changes, so use it
// at once and don't keep the pointer.
const QMimeData *content()
{
    QClipboard *clipboard = systemClipboard();
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

} // namespace

Clipboard &Clipboard::shared()
{
    return Shared<Clipboard>::get();
}

std::unique_ptr<Clipboard> Clipboard::makeDefault()
{
    return std::make_unique<QtClipboard>();
}

// ---------------------------------------------------------------------------

QtClipboard::QtClipboard()
{
    // Without an application at this point nothing gets connected, and the change count stays at 0
    // for this object's lifetime.
    if (QClipboard *clipboard = systemClipboard()) {
        connect(clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
            // Qt also reports the mouse selection through this signal; without the test, merely
            // selecting text would count as a copy.
            if (mode == QClipboard::Clipboard)
                clipboardChanged();
        });
    }
}

void QtClipboard::clipboardChanged()
{
    // The owner went away (it quit, or gave the clipboard up without new
    // content): nothing new was copied.
    const QMimeData *data = content();
    if (!data || data->formats().isEmpty())
        return;
    // The count grows before the signal, so a slot that reads it sees the new value.
    ++m_changeCount;
    emit changed();
}

ClipboardContent QtClipboard::read(const QStringList &wanted) const
{
    ClipboardContent read;
    const QMimeData *data = content();
    if (!data)
        return read;
    read.types = data->formats();
    for (const QString &type : wanted) {
        // A type not on offer gets no entry, which keeps it distinct from one offered with empty
        // bytes.
        if (read.types.contains(type))
            read.data.insert(type, data->data(type));
    }
    if (data->hasText())
        read.text = data->text();
    return read;
}

ClipboardSnapshot QtClipboard::save()
{
    ClipboardSnapshot snapshot;
    const QMimeData *data = content();
    if (!data)
        return snapshot;
    for (const QString &format : data->formats()) {
        const QByteArray bytes = data->data(format);
        // Null bytes mean the format yielded no data. An empty but non-null array is kept, since a
        // mark may carry no bytes.
        if (!bytes.isNull())
            snapshot.formats.append({format, bytes});
    }
    return snapshot;
}

void QtClipboard::restore(const ClipboardSnapshot &snapshot)
{
    QClipboard *clipboard = systemClipboard();
    if (!clipboard)
        return;
    // Clearing comes before the emptiness test so that an empty snapshot still empties the
    // clipboard.
    clipboard->clear();
    if (snapshot.isEmpty())
        return;
    auto *data = new QMimeData;
    for (const auto &[format, bytes] : snapshot.formats)
        data->setData(format, bytes);
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    clipboard->setMimeData(data);
}

void QtClipboard::putTransientText(const QString &text)
{
    QClipboard *clipboard = systemClipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    auto *data = new QMimeData;
    data->setText(text);
    data->setData(kTransientType, QByteArray(""));
    clipboard->setMimeData(data);
}

bool QtClipboard::isTransient()
{
    const QMimeData *data = content();
    return data && data->hasFormat(kTransientType);
}

void QtClipboard::writeString(const QString &text)
{
    // Qt tells of its own write at once, through the changed signal.
    if (QClipboard *clipboard = systemClipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

// ---------------------------------------------------------------------------

ClipboardContent FakeClipboard::read(const QStringList &wanted) const
{
    ClipboardContent read;
    for (const auto &[format, bytes] : content.formats) {
        read.types.append(format);
        if (wanted.contains(format))
            read.data.insert(format, bytes);
        if (format == kPlainText)
            read.text = QString::fromUtf8(bytes);
    }
    return read;
}

void FakeClipboard::changedNow()
{
    ++m_changeCount;
    emit changed();
}

void FakeClipboard::restore(const ClipboardSnapshot &snapshot)
{
    // An empty snapshot empties the content but leaves the count as it was.
    content = snapshot;
    if (!snapshot.isEmpty())
        changedNow();
}

void FakeClipboard::putTransientText(const QString &text)
{
    content.formats = {{kPlainText, text.toUtf8()}, {kTransientType, QByteArray("")}};
    pasted.append(text);
    changedNow();
}

bool FakeClipboard::isTransient()
{
    for (const auto &[format, bytes] : content.formats) {
        if (format == kTransientType)
            return true;
    }
    return false;
}

void FakeClipboard::writeString(const QString &text)
{
    ++writes;
    content.formats = {{kPlainText, text.toUtf8()}};
    changedNow();
}

void FakeClipboard::set(const QHash<QString, QByteArray> &types)
{
    // QHash has no defined order, so the formats may end up in any order.
    content.formats.clear();
    for (auto it = types.begin(); it != types.end(); ++it)
        content.formats.append({it.key(), it.value()});
    changedNow();
}

void FakeClipboard::setText(const QString &text, const QHash<QString, QByteArray> &extraTypes)
{
    QHash<QString, QByteArray> types = extraTypes;
    // Inserted last, so the given text replaces a plain-text entry in the extra types.
    types.insert(kPlainText, text.toUtf8());
    set(types);
}

QString FakeClipboard::text() const
{
    for (const auto &[format, bytes] : content.formats) {
        if (format == kPlainText)
            return QString::fromUtf8(bytes);
    }
    return {};
}

} // namespace tarnbolt::platform
