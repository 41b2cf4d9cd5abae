#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv)
{
    // Real widgets without a display, unless the caller asks for one.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Local times in these tests are UTC unless a test sets a zone of its own.
    setenv("TZ", "UTC0", 1);
    tzset();
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
