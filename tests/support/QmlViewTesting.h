#pragma once

#include <functional>

// Helpers for tests that load QML views: collecting the QML engine's
// warnings, making an item from a QML file, and saving a screenshot.

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtGlobal>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace tarnbolt::test {

// Collects every message above debug and info level (QML warnings and
// errors among them) from its making to its end, when the previous message
// handler is put back. One at a time.
class MessageCollector {
public:
    MessageCollector();
    ~MessageCollector();
    MessageCollector(const MessageCollector &) = delete;
    MessageCollector &operator=(const MessageCollector &) = delete;

    // Puts the previous handler back early (messages after it are not collected).
    void stop();

    QStringList messages() const;
    // The messages one a line, for a failure message.
    std::string text() const;
    void clear();

private:
    QtMessageHandler m_previous = nullptr;
    bool m_installed = false;
};

// Makes the item `url` describes, with `properties` set from the start. On
// failure adds a test failure naming the QML errors and answers nullptr.
// The caller owns the item.
QQuickItem *createItem(QQmlEngine &engine, const QUrl &url, const QVariantMap &properties = {});

// The first item named `name` under `root`, looked for through the item tree
// (a Repeater's or a ListView's delegates are not QObject children of the
// view) and then the object tree. `visibleOnly` passes over hidden items;
// `accept`, when given, must also hold. Nothing when none is found.
enum class Visibility { any, visibleOnly };
QQuickItem *findItem(QQuickItem *root, const QString &name, Visibility visibility = Visibility::any,
                     const std::function<bool(QQuickItem *)> &accept = {});

// A tooltip on screen: its text as shown and its rectangle in its window.
struct ShownToolTip {
    QString text;
    QRectF inWindow;
};
// Every tooltip of the controls in `window` that is shown now (opened, not
// waiting out its delay), found through the item tree.
QList<ShownToolTip> shownToolTips(QQuickWindow *window);

// Saves `image` as `name`.png in `folder` (made if missing); answers the
// file's path, or an empty string when it could not be written.
QString saveScreenshot(const QImage &image, const QString &folder, const QString &name);

} // namespace tarnbolt::test
