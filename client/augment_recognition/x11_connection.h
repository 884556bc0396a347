#pragma once
// X11 plumbing shared by the capture, window search, cursor and key state files: protocol
// errors on our own connections are recorded instead of ending the process, and each thread
// gets one lazily opened connection for short queries.
//
// Xlib connections are not shared between threads here: every thread that asks gets its own,
// so the recognition worker and the interface thread never wait on each other.

#include <X11/Xlib.h>

namespace lanzhou::recognition::x11 {

// Routes protocol errors on `display` to error_code() until unwatch_errors. Any thread.
void watch_errors(Display* display);
void unwatch_errors(Display* display);

// The last protocol error recorded on this thread (0 for none). Set it to 0 before a request
// whose errors matter, then XSync and look.
int& error_code();

// This thread's connection to $DISPLAY, opened on first use and closed when the thread ends;
// null when no display can be opened (tried again at most once a second, so that a missing
// server does not cost a connection attempt on every poll). Events that arrive on it are
// dropped (a keyboard mapping change refreshes Xlib's keycode table).
Display* thread_display();

}  // namespace lanzhou::recognition::x11
