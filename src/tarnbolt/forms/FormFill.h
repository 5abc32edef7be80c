#pragma once

#include "tarnbolt/forms/AXFormFiller.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tarnbolt {

// The outcome of a form fill.
struct FormFillReport {
    enum class Kind { filled, drafted, needsYou };
    struct Entry {
        QString label;
        QString value;
        Kind kind = Kind::filled;
    };
    QList<Entry> entries;
    int pageCount = 0;
    QString nextStep;

    bool needsYou() const
    {
        for (const Entry &entry : entries) {
            if (entry.kind == Kind::needsYou)
                return true;
        }
        return false;
    }
};

// State of a fill over several pages.
struct FormWizard {
    int page = 0;
};

// The last filled form, kept for follow-up details.
struct FilledForm {
    QString prompt;
};

} // namespace tarnbolt
