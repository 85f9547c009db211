// A supervisor on an X display of its own, with or without a window manager, that starts real
// servers; they inherit the display.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/linux/x11_desktop.h"
#include "tests/supervisor/supervision/instance_fixture.h"
#include "tests/x11_session.h"

struct DisplaySupervisor : x11test::X11Test {
    std::unique_ptr<X11Desktop> x;
    Instance in;

    void setUpOnDisplay(bool windowManager)
    {
        X11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (windowManager)
            startWindowManager();
        if (IsSkipped() || HasFatalFailure())
            return;
        qputenv("DISPLAY", m_display.c_str());
        x = std::make_unique<X11Desktop>(display());
        ASSERT_TRUE(x->connected());
        in.useRealProcesses();
        in.desktop = x.get();
    }
    void TearDown() override
    {
        if (in.engine)
            in.engine->lifecycle().requestStop();
    }
};
