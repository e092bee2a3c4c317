#pragma once
// A test on a window in main mode whose program folder is the fixture's, as
// start-up would set it, without probing.
#include "window_fixture.h"

#include <gtest/gtest.h>

namespace tnxtest {

struct MainModeWindow : ::testing::Test {
    WindowFixture fx;
    tnx::Tenaxo* w = nullptr;

    void SetUp() override
    {
        w = &fx.make();
        w->run.setProgramFolder(fx.appDir);
        w->run.setAppDir(fx.appDir);
        w->ShowMainMode();
    }
};

} // namespace tnxtest
