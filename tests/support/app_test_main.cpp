// The entry point of tests that share one application object for the whole run and fetch over
// the network. Once the tests have reported, the application object is deleted, before static
// destructors run: that is when Qt stops what it keeps per application, such as the host-lookup
// threads and the global thread pool. Left alive, those threads went on during static destruction
// and crashed a passing run now and then.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    delete QCoreApplication::instance();
    return status;
}
