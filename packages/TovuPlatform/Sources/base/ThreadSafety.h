#pragma once

#include <mutex>

// Annotations for clang's thread-safety analysis (-Wthread-safety, which the clang preset turns
// on): which lock guards a member (GUARDED_BY), which lock a function expects held (REQUIRES) or
// takes itself (EXCLUDES). Other compilers ignore them. std::mutex carries no annotation, so state
// guarded this way sits behind a tovu::Mutex, taken with a tovu::MutexLock.
#if defined(__clang__)
#define TOVU_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define TOVU_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) TOVU_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY TOVU_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) TOVU_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) TOVU_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) TOVU_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) TOVU_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) TOVU_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) TOVU_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS TOVU_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace tovu {

// A std::mutex (not recursive) that the analysis knows as a lock.
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    // For a condition variable's wait, which takes the std::mutex itself.
    std::mutex& native() { return mutex_; }

private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope; `unlock` lets go early.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() {
        if (held_) mutex_.unlock();
    }
    void unlock() RELEASE() {
        mutex_.unlock();
        held_ = false;
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
    bool held_ = true;
};

}  // namespace tovu
