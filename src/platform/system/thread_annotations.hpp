#pragma once
// Locking contracts that clang checks at compile time (-Wthread-safety): which mutex guards a
// member, which functions need it held, which take or let go of it. Other compilers see nothing.
// The names follow clang's thread-safety attributes.

#if defined(__clang__)
#define THREAD_ANNOTATION(x) __attribute__((x))
#else
#define THREAD_ANNOTATION(x)
#endif

// A type that is a lock.
#define LOCKABLE THREAD_ANNOTATION(capability("mutex"))
// A type that is a right only one thread has at a time, held by protocol rather than as a lock.
#define CAPABILITY(name) THREAD_ANNOTATION(capability(name))
// A type whose object holds a lock from its construction to its end (a scoped lock).
#define SCOPED_LOCKABLE THREAD_ANNOTATION(scoped_lockable)
// The member is read and written only with mutex `x` held.
#define GUARDED_BY(x) THREAD_ANNOTATION(guarded_by(x))
// The function is called only with the mutexes named held.
#define EXCLUSIVE_LOCKS_REQUIRED(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The function takes the mutexes named itself: the caller must not hold them.
#define LOCKS_EXCLUDED(...) THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes the mutexes named (none: the object itself) and returns holding them.
#define EXCLUSIVE_LOCK_FUNCTION(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The function takes the mutexes named for reading, shared with other readers.
#define SHARED_LOCK_FUNCTION(...) THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
// The function lets go of the mutexes named (none: the object itself).
#define UNLOCK_FUNCTION(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// The function checks (where asserts are on) that the caller holds the capabilities named: after
// it, the analysis takes them as held. For a right held across calls by protocol.
#define ASSERT_EXCLUSIVE_LOCK(...) THREAD_ANNOTATION(assert_capability(__VA_ARGS__))
