#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarnbolt::platform {

// What the clipboard held: each format with its data, in order.
struct ClipboardSnapshot {
    QList<QPair<QString, QByteArray>> formats;
    bool isEmpty() const { return formats.isEmpty(); }
    bool operator==(const ClipboardSnapshot &) const = default;
};

// One look at the clipboard's content: its type names, the bytes of the
// types that were asked for (those it has), and its plain text. A plain
// value: it can be handed to another thread.
struct ClipboardContent {
    QStringList types;
    QHash<QString, QByteArray> data;
    std::optional<QString> text;
    // How many items the content holds: 0 when there is none, else 1 (an
    // X11 selection holds one item in several types).
    int itemCount() const { return types.isEmpty() ? 0 : 1; }
};

// The desktop's clipboard (the X11 CLIPBOARD selection): watched through a
// change count that grows with every new content, read, written as an
// ordinary copy, and saved and restored around the program's own pastes,
// which carry the transient mark. Main thread only (Qt runs the X11
// selection transfers there); what it hands out are plain values.
//
// On X11 the clipboard lives in the program that copied: when that program
// quits, the clipboard is left without content. That is not a new copy, so it
// does not count as a change.
class Clipboard : public QObject {
    Q_OBJECT
public:
    // A type that a writer puts beside its text so that clipboard histories
    // leave that write out; it goes with empty data.
    static inline const QString kTransientType = QStringLiteral("org.nspasteboard.TransientType");

    ~Clipboard() override = default;

    // Grows by at least one with every new content.
    virtual qint64 changeCount() const = 0;
    // The content's type names (MIME names, or the X11 target names a
    // program offered), the bytes of each type of `wanted` it has, and its
    // plain text (none when it has no text).
    virtual ClipboardContent read(const QStringList &wanted) const = 0;
    // Every format with its bytes.
    virtual ClipboardSnapshot save() = 0;
    // Clears the clipboard, then puts back what `snapshot` held (nothing when
    // it is empty).
    virtual void restore(const ClipboardSnapshot &snapshot) = 0;
    // Puts `text` on the clipboard as plain text, marked transient.
    virtual void putTransientText(const QString &text) = 0;
    // Whether the current content is marked transient.
    virtual bool isTransient() = 0;
    // Replaces the content with `text` alone, as an ordinary copy.
    virtual void writeString(const QString &text) = 0;

    static Clipboard &shared();
    static std::unique_ptr<Clipboard> makeDefault();

signals:
    // The change count grew.
    void changed();
};

// The clipboard of the Qt application (QClipboard, X11 CLIPBOARD selection).
class QtClipboard final : public Clipboard {
    Q_OBJECT
public:
    QtClipboard();

    qint64 changeCount() const override { return m_changeCount; }
    ClipboardContent read(const QStringList &wanted) const override;
    ClipboardSnapshot save() override;
    void restore(const ClipboardSnapshot &snapshot) override;
    void putTransientText(const QString &text) override;
    bool isTransient() override;
    void writeString(const QString &text) override;

private:
    void clipboardChanged();

    qint64 m_changeCount = 0;
};

// For tests: a clipboard in memory. Every write (`set`, `setText`, a paste's
// `putTransientText`, a `restore` or `writeString`) is a change; assigning
// `content` directly is not.
class FakeClipboard final : public Clipboard {
    Q_OBJECT
public:
    qint64 changeCount() const override { return m_changeCount; }
    ClipboardContent read(const QStringList &wanted) const override;
    ClipboardSnapshot save() override { return content; }
    void restore(const ClipboardSnapshot &snapshot) override;
    void putTransientText(const QString &text) override;
    bool isTransient() override;
    void writeString(const QString &text) override;

    // New content: `types` with their bytes ("text/plain" holds the text).
    void set(const QHash<QString, QByteArray> &types);
    void setText(const QString &text, const QHash<QString, QByteArray> &extraTypes = {});
    // Empties the clipboard, a change.
    void clearContent() { set({}); }
    // The plain text held; empty when there is none.
    QString text() const;

    ClipboardSnapshot content;
    QStringList pasted; // every text put there for a paste
    int writes = 0;     // every writeString

private:
    void changedNow();

    qint64 m_changeCount = 0;
};

} // namespace tarnbolt::platform
