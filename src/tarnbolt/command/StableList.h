#pragma once

#include <QVariantList>

#include <utility>

namespace tarnbolt {

// A list that a view draws row by row. A view rebuilds all its rows each time
// such a list is announced as changed, and a row rebuilt under the pointer
// loses the press or click it was receiving. So the list is announced only
// when its content really differs from what the view already has.
class StableList {
public:
    // Takes `fresh`; true when it differs from the list held before (then
    // announce the change).
    bool update(QVariantList fresh)
    {
        if (fresh == m_items)
            return false;
        m_items = std::move(fresh);
        return true;
    }
    const QVariantList &items() const { return m_items; }

private:
    QVariantList m_items;
};

} // namespace tarnbolt
