#include "stand_ins.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv)
{
    // Offscreen unless a test entry asks for a real display (the x11 entries).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The real binary, wherever a test starts it, ends with a distinct status
    // when a box of a command-line run would wait.
    qputenv("TENAXO_NO_WAIT_CHECK", "1");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // Nobody answers a command-line run: every window of every test fails
    // the test when one of its boxes would have waited for an answer.
    tnxtest::ScriptedDialogs::unattendedCheck() = [](const tnxtest::ScriptedDialogs::Box& b) {
        ADD_FAILURE() << "a box would wait in a command-line run: \"" << b.title.toStdString()
                      << "\": " << b.text().toStdString();
    };
    return RUN_ALL_TESTS();
}
