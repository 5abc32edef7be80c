#pragma once

#include "tarnbolt/forms/SensitiveFields.h"

#include "platform/accessibility/Accessibility.h"
#include "tarnbolt/forms/WebBrowser.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace tarnbolt {

namespace platform {
class Clipboard;
class SyntheticInput;
class Workspace;
} // namespace platform

// The desktop layers the Accessibility form filler works through; those left
// empty are the shared ones.
struct AXFormFillerDesktop {
    platform::Accessibility *accessibility = nullptr;
    platform::Workspace *workspace = nullptr;
    platform::SyntheticInput *input = nullptr;
    platform::Clipboard *clipboard = nullptr;
};

// Reads and fills the form in the front window of a browser through its
// accessibility tree: the second way to a form, beside the page scripts.
// Every text written is read back and compared (`FormProfile::valuesMatch`);
// what does not take is tried again by typing, by choosing a menu item or
// by pasting through the clipboard.
class AXFormFiller {
public:
    struct Field {
        int index = 0;
        QString role;
        QString label;
        QString group;
        QString value;
        platform::AccessibleElement element;

        QString kind() const;
        QString displayLabel() const;
        QString promptLine() const;
        // What SensitiveFields judges of it.
        SensitiveFields::Description description() const;
        bool operator==(const Field &) const = default;
    };

    struct FillResult {
        int filled = 0;
        QList<int> deferred;
    };

    using Desktop = AXFormFillerDesktop;

    explicit AXFormFiller(QStringList fillableRoles, Desktop desktop = {});

    const QStringList &fillableRoles() const { return m_fillableRoles; }

    // The fillable controls of the browser's front window, in tree order.
    QList<Field> extract(const WebBrowser &browser);
    // The same for another application's front window, by its process.
    QList<Field> extract(qint64 pid);
    // Writes each value into the field with that index.
    QCoro::Task<FillResult> fill(QHash<int, QString> values, QList<Field> fields);

    // The text of an attribute, for the page verification.
    QString string(const platform::AccessibleElement &element, const QString &attribute);

    // The waits between steps (the tests shorten them).
    double waitScale = 1.0;

private:
    platform::Accessibility &accessibility();
    platform::Workspace &workspace();
    platform::SyntheticInput &input();
    platform::Clipboard &clipboard();

    std::optional<platform::AccessibleElement> appElement(const WebBrowser &browser, qint64 *pid = nullptr);
    std::optional<platform::AccessibleElement> webArea(const platform::AccessibleElement &root);
    void walk(const platform::AccessibleElement &element, int depth, QList<Field> &fields,
              QSet<platform::AccessibleElement> &visited);
    QString label(const platform::AccessibleElement &element);
    QString group(const platform::AccessibleElement &element);
    QString nearbyText(const platform::AccessibleElement &element);

    QCoro::Task<bool> set(Field field, QString value);
    QCoro::Task<bool> choose(QString value, platform::AccessibleElement element);
    // Chooses the item named `value` from the box's list as it shows now.
    QCoro::Task<bool> pick(QString value, platform::AccessibleElement element);
    QList<platform::AccessibleElement> menuItems(const platform::AccessibleElement &element, int depth, QStringList *titles);
    QList<Field> extractFrom(const platform::AccessibleElement &application);
    QCoro::Task<bool> typeToSelect(QString value, platform::AccessibleElement element);
    QCoro::Task<bool> click(platform::AccessibleElement element);
    QCoro::Task<bool> paste(QString value, platform::AccessibleElement element);
    QCoro::Task<> wait(int milliseconds);

    QStringList m_fillableRoles;
    Desktop m_desktop;
    qint64 m_browserPid = 0;
};

} // namespace tarnbolt
