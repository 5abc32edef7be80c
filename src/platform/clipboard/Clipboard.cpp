#include "platform/clipboard/Clipboard.h"

#include "util/Shared.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tarnbolt::platform {

Clipboard &Clipboard::shared()
{
    return Shared<Clipboard>::get();
}

std::unique_ptr<Clipboard> Clipboard::makeDefault()
{
    return std::make_unique<QtClipboard>();
}

ClipboardSnapshot QtClipboard::save()
{
    ClipboardSnapshot snapshot;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return snapshot;
    for (const QString &format : data->formats()) {
        const QByteArray bytes = data->data(format);
        if (!bytes.isNull())
            snapshot.formats.append({format, bytes});
    }
    return snapshot;
}

void QtClipboard::restore(const ClipboardSnapshot &snapshot)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    if (snapshot.isEmpty())
        return;
    auto *data = new QMimeData;
    for (const auto &[format, bytes] : snapshot.formats)
        data->setData(format, bytes);
    clipboard->setMimeData(data);
}

void QtClipboard::putTransientText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto *data = new QMimeData;
    data->setText(text);
    data->setData(QString::fromLatin1(kTransientMimeType), QByteArray(""));
    clipboard->setMimeData(data);
}

bool QtClipboard::isTransient()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasFormat(QString::fromLatin1(kTransientMimeType));
}

void FakeClipboard::putTransientText(const QString &text)
{
    content.formats = {{QStringLiteral("text/plain"), text.toUtf8()}, {QString::fromLatin1(kTransientMimeType), QByteArray("")}};
    pasted.append(text);
}

bool FakeClipboard::isTransient()
{
    for (const auto &[format, bytes] : content.formats) {
        if (format == QLatin1String(kTransientMimeType))
            return true;
    }
    return false;
}

QString FakeClipboard::text() const
{
    for (const auto &[format, bytes] : content.formats) {
        if (format == QLatin1String("text/plain"))
            return QString::fromUtf8(bytes);
    }
    return {};
}

} // namespace tarnbolt::platform
