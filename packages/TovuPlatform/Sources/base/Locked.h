#pragma once

#include "TovuPlatform/base/ThreadSafety.h"

#include <type_traits>
#include <utility>

namespace tovu {

// One value behind a mutex (not recursive). The only way to the value is withLock, which runs a
// closure with exclusive access and returns its result; never nest two withLock calls on one box.
template <typename Value = void>
class Locked {
public:
    explicit Locked(Value initial = Value()) : value_(std::move(initial)) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    template <typename Body>
    std::invoke_result_t<Body&, Value&> withLock(Body body) EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        return body(value_);
    }

private:
    Mutex mutex_;
    Value value_ GUARDED_BY(mutex_);
};

// A box with no value: a lock that serialises the work run through it.
template <>
class Locked<void> {
public:
    Locked() = default;
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    template <typename Body>
    std::invoke_result_t<Body&> withLock(Body body) EXCLUDES(mutex_) {
        MutexLock lock(mutex_);
        return body();
    }

private:
    Mutex mutex_;
};

}  // namespace tovu
