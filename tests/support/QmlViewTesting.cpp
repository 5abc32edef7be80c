/*
 * Backs the QML view tests: it gathers Qt's warnings, builds items, finds them by name, reads the
 * open tooltips and writes screenshots. The collector swaps in a process-wide message handler that
 * fills one shared list, so collectors must not overlap. The searches walk the visual item tree
 * first and turn to QObject children for what that tree does not hold.
 */
#include "support/QmlViewTesting.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

namespace tarnbolt::test {

namespace {

QStringList &collected()
{
    // A Qt message handler is a plain function with no object to carry, so the list has to be
    // reachable without a collector.
    static QStringList list;
    return list;
}

void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // What passes is not forwarded to the previous handler, and debug and info messages are
    // dropped while this one is installed.
    if (type != QtDebugMsg && type != QtInfoMsg)
        collected().append(message);
}

} // namespace

MessageCollector::MessageCollector()
    : m_previous(qInstallMessageHandler(&collect))
    , m_installed(true)
{
    // The list outlives each collector, so what an earlier one left must go.
    collected().clear();
}

MessageCollector::~MessageCollector()
{
    stop();
}

void MessageCollector::stop()
{
    // The flag makes a second call do nothing; without it, the destructor after an early stop()
    // would displace a handler installed since.
    if (m_installed)
        qInstallMessageHandler(m_previous);
    m_installed = false;
}

QStringList MessageCollector::messages() const
{
    return collected();
}

std::string MessageCollector::text() const
{
    return collected().join(QLatin1Char('\n')).toStdString();
}

void MessageCollector::clear()
{
    collected().clear();
}

QQuickItem *createItem(QQmlEngine &engine, const QUrl &url, const QVariantMap &properties)
{
    QQmlComponent component(&engine, url);
    if (component.isError()) {
        ADD_FAILURE() << component.errorString().toStdString();
        return nullptr;
    }
    QObject *object = component.createWithInitialProperties(properties);
    // Null both when creation failed and when the root object is not an item; deleting null is
    // harmless.
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        delete object;
        ADD_FAILURE() << "not an item: " << component.errorString().toStdString();
        return nullptr;
    }
    return item;
}

QString saveScreenshot(const QImage &image, const QString &folder, const QString &name)
{
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    return image.save(path) ? path : QString();
}

namespace {

QQuickItem *findInItemTree(QQuickItem *root, const QString &name, Visibility visibility,
                           const std::function<bool(QQuickItem *)> &accept)
{
    for (QQuickItem *child : root->childItems()) {
        // An item's visibility is its own and its parents': a hidden item hides its children.
        if (visibility == Visibility::visibleOnly && !child->isVisible())
            continue;
        // Depth first: a match deep in the first child wins over a direct second child. A child
        // that `accept` refuses is still searched inside.
        if (child->objectName() == name && (!accept || accept(child)))
            return child;
        if (QQuickItem *found = findInItemTree(child, name, visibility, accept))
            return found;
    }
    return nullptr;
}

} // namespace

QQuickItem *findItem(QQuickItem *root, const QString &name, Visibility visibility,
                     const std::function<bool(QQuickItem *)> &accept)
{
    if (!root)
        return nullptr;
    if (QQuickItem *found = findInItemTree(root, name, visibility, accept))
        return found;
    // Reaches items owned by `root`'s object tree but drawn under another visual parent.
    for (QQuickItem *child : root->findChildren<QQuickItem *>(name)) {
        if ((visibility == Visibility::any || child->isVisible()) && (!accept || accept(child)))
            return child;
    }
    return nullptr;
}

QList<ShownToolTip> shownToolTips(QQuickWindow *window)
{
    QList<ShownToolTip> shown;
    if (!window)
        return shown;
    // A control's own tips are its children; the attached `ToolTip.text`
    // kind is one tip per engine, a child of the engine.
    QList<QObject *> candidates;
    QQmlEngine *engine = nullptr;
    QList<QQuickItem *> items{window->contentItem()};
    while (!items.isEmpty()) {
        QQuickItem *item = items.takeFirst();
        items += item->childItems();
        candidates += item->children();
        // Null for an item without a QML context, so the walk keeps asking until one answers.
        if (!engine)
            engine = qmlEngine(item);
    }
    if (engine)
        candidates += engine->children();
    for (QObject *tip : std::as_const(candidates)) {
        if (!tip->inherits("QQuickToolTip") || !tip->property("opened").toBool())
            continue;
        // The drawn plate, where the popup's placement finally put it.
        auto *plate = tip->property("background").value<QQuickItem *>();
        // The engine's shared tip may be open in another window.
        if (!plate || plate->window() != window)
            continue;
        shown.append({tip->property("text").toString(),
                      plate->mapRectToScene(QRectF(0, 0, plate->width(), plate->height()))});
    }
    return shown;
}

} // namespace tarnbolt::test
