#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace ampette::test {

// main() of the widget tests: real widgets without a display, unless the caller asks for one.
inline int runOffscreenWidgetTests(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace ampette::test
