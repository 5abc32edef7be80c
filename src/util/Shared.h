#pragma once

#include <memory>
#include <utility>

namespace tarnbolt::platform {

// One process-wide instance of a service, created on first use and kept for
// the life of the process. Tests put a fake in its place with `replace` (or
// the scoped `SharedOverride`) before the code under test first asks for it.
//
// T must provide `static std::unique_ptr<T> makeDefault()`.
template <class T>
class Shared {
public:
    static T &get()
    {
        auto &slot = storage();
        if (!slot)
            slot = T::makeDefault();
        return *slot;
    }

    // Installs `instance` and hands back the one it replaced (possibly empty).
    static std::unique_ptr<T> replace(std::unique_ptr<T> instance)
    {
        return std::exchange(storage(), std::move(instance));
    }

private:
    static std::unique_ptr<T> &storage()
    {
        static std::unique_ptr<T> instance;
        return instance;
    }
};

// Installs a replacement for the life of the scope, then puts back what was there.
template <class T>
class SharedOverride {
public:
    explicit SharedOverride(std::unique_ptr<T> instance)
        : m_current(instance.get())
        , m_previous(Shared<T>::replace(std::move(instance)))
    {
    }
    ~SharedOverride() { Shared<T>::replace(std::move(m_previous)); }
    SharedOverride(const SharedOverride &) = delete;
    SharedOverride &operator=(const SharedOverride &) = delete;

    T &operator*() const { return *m_current; }
    T *operator->() const { return m_current; }

private:
    T *m_current;
    std::unique_ptr<T> m_previous;
};

} // namespace tarnbolt::platform
