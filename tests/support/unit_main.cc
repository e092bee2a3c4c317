#include <gtest/gtest.h>

#include <QCoreApplication>

// The unit programs: pure rules, so no display, no window and no platform
// plugin. A rule that reached for a widget or a box would fail here.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
