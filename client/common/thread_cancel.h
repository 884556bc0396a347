#pragma once
// A thread ended from outside (QThread::terminate, pthread_cancel) unwinds on glibc with a
// special exception that must reach the thread's start: a catch-all that swallows it aborts
// the whole process. Call this first in a catch-all that may run on such a thread.
//
//     try { capture(); } catch (...) { rethrow_thread_cancellation(); ...handle... }

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace lanzhou {

inline void rethrow_thread_cancellation() {
#if defined(__GLIBCXX__)
    try {
        throw;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {}
#endif
}

}  // namespace lanzhou
