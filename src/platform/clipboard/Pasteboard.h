#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tarnbolt::platform {

// The desktop's clipboard (the X11 CLIPBOARD selection), read the way the
// clipboard history needs it: a change count that grows with every new
// content, the content's type names, its plain text, and a plain-text write.
// Main thread only.
//
// On X11 the clipboard lives in the program that copied: when that program
// quits, the clipboard is left without content. That is not a new copy, so it
// does not count as a change.
class Pasteboard : public QObject {
    Q_OBJECT
public:
    // A type that a writer puts beside its text so that clipboard histories
    // leave that write out (the program's own automated pastes carry it).
    static inline const QString kTransientType = QStringLiteral("org.nspasteboard.TransientType");

    ~Pasteboard() override = default;

    // Grows by at least one with every new content.
    virtual qint64 changeCount() const = 0;
    // The type names of the content (MIME names, or the X11 target names a
    // program offered); empty when there is none.
    virtual QStringList types() const = 0;
    // The bytes of one type; empty when the content has no such type.
    virtual QByteArray data(const QString &type) const = 0;
    // The plain text; none when the content has no text.
    virtual std::optional<QString> string() const = 0;
    // How many items the content holds: 0 when there is none, else 1 (an
    // X11 selection holds one item in several types).
    virtual int itemCount() const = 0;
    // Replaces the content with `text` alone, as an ordinary copy.
    virtual void writeString(const QString &text) = 0;

    static Pasteboard &shared();
    static std::unique_ptr<Pasteboard> makeDefault();

signals:
    // The change count grew.
    void changed();
};

// The clipboard through Qt (QClipboard).
class QtPasteboard final : public Pasteboard {
    Q_OBJECT
public:
    QtPasteboard();

    qint64 changeCount() const override { return m_changeCount; }
    QStringList types() const override;
    QByteArray data(const QString &type) const override;
    std::optional<QString> string() const override;
    int itemCount() const override;
    void writeString(const QString &text) override;

private:
    void clipboardChanged();

    qint64 m_changeCount = 0;
};

// For tests: content set by hand; every `set` is a change.
class FakePasteboard final : public Pasteboard {
    Q_OBJECT
public:
    qint64 changeCount() const override { return m_changeCount; }
    QStringList types() const override { return m_types.keys(); }
    QByteArray data(const QString &type) const override { return m_types.value(type); }
    std::optional<QString> string() const override;
    int itemCount() const override { return m_types.isEmpty() ? 0 : 1; }
    void writeString(const QString &text) override;

    // New content: `types` with their bytes ("text/plain" holds the text).
    void set(const QHash<QString, QByteArray> &types);
    void setText(const QString &text, const QHash<QString, QByteArray> &extraTypes = {});
    // Empties the clipboard, a change.
    void clearContent() { set({}); }

    int writes = 0;

private:
    qint64 m_changeCount = 0;
    QHash<QString, QByteArray> m_types;
};

} // namespace tarnbolt::platform
