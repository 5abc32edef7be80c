#include "platform/clipboard/Pasteboard.h"

#include "util/Shared.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tarnbolt::platform {

namespace {

const QString kPlainText = QStringLiteral("text/plain");

const QMimeData *content()
{
    // Without a GUI application there is no clipboard to ask for; callers get null and report
    // empty content.
    QClipboard *clipboard = qGuiApp ? QGuiApplication::clipboard() : nullptr;
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

} // namespace

Pasteboard &Pasteboard::shared()
{
    return Shared<Pasteboard>::get();
}

std::unique_ptr<Pasteboard> Pasteboard::makeDefault()
{
    return std::make_unique<QtPasteboard>();
}

// ---------------------------------------------------------------------------

QtPasteboard::QtPasteboard()
{
    if (!qGuiApp)
        return;
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            clipboardChanged();
    });
}

void QtPasteboard::clipboardChanged()
{
    // The owner went away (it quit, or gave the clipboard up without new
    // content): nothing new was copied.
    if (itemCount() == 0)
        return;
    // The count goes up before the signal, so a slot that reads changeCount already sees the new
    // value.
    ++m_changeCount;
    emit changed();
}

QStringList QtPasteboard::types() const
{
    const QMimeData *data = content();
    return data ? data->formats() : QStringList();
}

QByteArray QtPasteboard::data(const QString &type) const
{
    const QMimeData *mime = content();
    return mime && mime->hasFormat(type) ? mime->data(type) : QByteArray();
}

std::optional<QString> QtPasteboard::string() const
{
    const QMimeData *data = content();
    if (!data || !data->hasText())
        return std::nullopt;
    return data->text();
}

int QtPasteboard::itemCount() const
{
    return types().isEmpty() ? 0 : 1;
}

void QtPasteboard::writeString(const QString &text)
{
    if (!qGuiApp)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Qt tells of its own write at once, through the changed signal.
    clipboard->setText(text, QClipboard::Clipboard);
}

// ---------------------------------------------------------------------------

std::optional<QString> FakePasteboard::string() const
{
    // Text that is present but empty gives an empty string; only a missing type gives none.
    if (!m_types.contains(kPlainText))
        return std::nullopt;
    return QString::fromUtf8(m_types.value(kPlainText));
}

void FakePasteboard::writeString(const QString &text)
{
    // Counts writeString calls alone; content put in through set or setText leaves it as it is.
    ++writes;
    set({{kPlainText, text.toUtf8()}});
}

void FakePasteboard::set(const QHash<QString, QByteArray> &types)
{
    m_types = types;
    ++m_changeCount;
    emit changed();
}

void FakePasteboard::setText(const QString &text, const QHash<QString, QByteArray> &extraTypes)
{
    QHash<QString, QByteArray> types = extraTypes;
    // Inserted last, so text replaces a text/plain entry that extraTypes may carry.
    types.insert(kPlainText, text.toUtf8());
    set(types);
}

} // namespace tarnbolt::platform
