#pragma once
#include <atomic>
#include <mutex>

namespace orva::config {

// A scalar setting that the main thread writes while recording and compression threads read
// it. Relaxed atomics are enough: readers only need some recent whole value, never a
// consistent group of fields. Copyable so that whole records can still be copied.
template <class T>
class Relaxed {
public:
    Relaxed(T v = T{}) : v_(v) {}
    Relaxed(const Relaxed& o) : v_(o.get()) {}
    Relaxed& operator=(const Relaxed& o)
    {
        set(o.get());
        return *this;
    }
    Relaxed& operator=(T v)
    {
        set(v);
        return *this;
    }
    operator T() const { return get(); }
    T get() const { return v_.load(std::memory_order_relaxed); }
    void set(T v) { v_.store(v, std::memory_order_relaxed); }

private:
    std::atomic<T> v_;
};

// A text or block setting that another thread may read while the main thread replaces it:
// readers take a copy under the lock, so they never see half of an old and half of a new
// value.
template <class T>
class Guarded {
public:
    Guarded() = default;
    Guarded(T v) : v_(std::move(v)) {}
    Guarded(const Guarded& o) : v_(o.get()) {}
    Guarded& operator=(const Guarded& o)
    {
        if (this != &o)
            set(o.get());
        return *this;
    }
    Guarded& operator=(T v)
    {
        set(std::move(v));
        return *this;
    }
    T get() const
    {
        std::lock_guard lock(m_);
        return v_;
    }
    operator T() const { return get(); }
    void set(T v)
    {
        std::lock_guard lock(m_);
        v_ = std::move(v);
    }

private:
    mutable std::mutex m_;
    T v_{};
};

} // namespace orva::config
