// The window tests' entry point. The tests keep one application object for the whole run, and
// Qt's network and host-lookup threads may still be winding down when the process ends; letting
// static destructors run under them crashed a passing run now and then. The result is final
// once the tests have reported, so the process ends there without further clean-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define LANZHOU_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LANZHOU_LEAK_CHECK 1
#endif
#endif
#ifdef LANZHOU_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    std::fflush(nullptr);
#ifdef LANZHOU_LEAK_CHECK
    __lsan_do_leak_check();  // what the sanitizer would have done at a normal exit
#endif
    std::_Exit(status);
}
