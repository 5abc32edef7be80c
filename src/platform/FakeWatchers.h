#pragma once

#include <QList>

#include <memory>
#include <utility>

namespace tarnbolt::platform {

// The bookkeeping of a fake desktop watch: the watchers a test has started,
// each live until the monitor handed out for it is dropped. `Monitor` is the
// watch's keep-alive type (a class with only a virtual destructor).
template <typename Monitor, typename Watcher>
class FakeWatchers {
public:
    std::unique_ptr<Monitor> add(Watcher watcher)
    {
        auto entry = std::make_shared<Entry>(Entry{std::move(watcher)});
        m_entries.append(entry);
        return std::make_unique<EntryMonitor>(entry);
    }

    // Calls `visit` with each live watcher. A handler may start or end
    // watches: the ones ended meanwhile are skipped, new ones wait for the
    // next call.
    template <typename Visit>
    void forEachLive(Visit visit)
    {
        m_entries.removeIf([](const std::shared_ptr<Entry> &entry) { return !entry->live; });
        const QList<std::shared_ptr<Entry>> entries = m_entries;
        for (const std::shared_ptr<Entry> &entry : entries) {
            if (entry->live)
                visit(std::as_const(entry->watcher));
        }
    }

    int live() const
    {
        int count = 0;
        for (const std::shared_ptr<Entry> &entry : m_entries)
            count += entry->live ? 1 : 0;
        return count;
    }

private:
    struct Entry {
        Watcher watcher;
        bool live = true;
    };

    class EntryMonitor final : public Monitor {
    public:
        explicit EntryMonitor(std::shared_ptr<Entry> entry)
            : m_entry(std::move(entry))
        {
        }
        ~EntryMonitor() override { m_entry->live = false; }

    private:
        std::shared_ptr<Entry> m_entry;
    };

    QList<std::shared_ptr<Entry>> m_entries;
};

} // namespace tarnbolt::platform
