#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

namespace tarnbolt::platform {

// The MIME type that marks a clipboard content the program put there only
// for a moment (a paste into another application). It goes with empty data
// beside the text; the clipboard history passes over such contents.
inline constexpr char kTransientMimeType[] = "org.nspasteboard.TransientType";

// What the clipboard held: each format with its data, in order.
struct ClipboardSnapshot {
    QList<QPair<QString, QByteArray>> formats;
    bool isEmpty() const { return formats.isEmpty(); }
    bool operator==(const ClipboardSnapshot &) const = default;
};

// The desktop's clipboard.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    virtual ClipboardSnapshot save() = 0;
    // Clears the clipboard, then puts back what `snapshot` held (nothing when
    // it is empty).
    virtual void restore(const ClipboardSnapshot &snapshot) = 0;
    // Puts `text` on the clipboard as plain text, marked transient.
    virtual void putTransientText(const QString &text) = 0;
    // Whether the current content is marked transient.
    virtual bool isTransient() = 0;

    static Clipboard &shared();
    static std::unique_ptr<Clipboard> makeDefault();
};

// The clipboard of the Qt application (X11 CLIPBOARD selection).
class QtClipboard final : public Clipboard {
public:
    ClipboardSnapshot save() override;
    void restore(const ClipboardSnapshot &snapshot) override;
    void putTransientText(const QString &text) override;
    bool isTransient() override;
};

// For tests: a clipboard in memory.
class FakeClipboard final : public Clipboard {
public:
    ClipboardSnapshot save() override { return content; }
    void restore(const ClipboardSnapshot &snapshot) override { content = snapshot; }
    void putTransientText(const QString &text) override;
    bool isTransient() override;
    QString text() const;

    ClipboardSnapshot content;
    QStringList pasted; // every text put there
};

} // namespace tarnbolt::platform
