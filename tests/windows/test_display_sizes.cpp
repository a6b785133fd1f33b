// The sizes Windows gives the show's window, under Wine, against the projection its
// frames are drawn with: the opening's own projection holds whatever size Windows fits
// the new window to, and the sizes that come later (a resize, minimising) act.
#include "app/display_window.h"
#include "app/settings.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/process.h"

#include <windows.h>

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dlg = platform::dialogs;

namespace {

std::vector<std::string> boxes;
dlg::Answer recordBox(const char* text, const char*, dlg::Icon, dlg::Buttons) {
    boxes.push_back(text);
    return dlg::Answer::Ok;
}
std::vector<int> endings;
void recordEnding(int status) { endings.push_back(status); }

struct Drawn {
    GLint viewport[4] = {};
    double aspect = 0;  // of the perspective projection: its x scale against its y scale
};

Drawn drawnWith() {
    Drawn d;
    glGetIntegerv(GL_VIEWPORT, d.viewport);
    GLfloat projection[16] = {};
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    d.aspect = projection[0] != 0 ? double(projection[5]) / double(projection[0]) : 0;
    return d;
}

HWND showWindow() { return WindowFromDC(wglGetCurrentDC()); }

SIZE clientSize(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// Loop passes until the condition holds; false after ten seconds of them.
bool passUntil(const std::function<bool()>& condition) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (!displayLoopPass() || GetTickCount() - start > 10000) return false;
        Sleep(1);
    }
    return true;
}

class WindowSizes : public ::testing::Test {
protected:
    void SetUp() override {
        dlg::setResponder(recordBox);
        platform::setProcessEnding(recordEnding);
        platform::useVirtualClock(true);
        boxes.clear();
        endings.clear();
    }
    void TearDown() override {
        closeDisplay();
        dlg::setResponder(nullptr);
        platform::setProcessEnding(nullptr);
    }
    void open(int32_t width, int32_t height) {
        settings.windowWidth = settings.viewWidth = width;
        settings.windowHeight = settings.viewHeight = height;
        settings.colourBits = 32;
        displayState = DisplayState{};
        ASSERT_TRUE(openDisplay(creationTitle, width, height, 32, false)) << (boxes.empty() ? "" : boxes[0]);
    }
};

// A window the size of the screen has a frame around it, so Windows makes it smaller
// than asked, and says so with a WM_SIZE while it makes it. That size came with no GL
// context current: the frames keep the opening's viewport and aspect.
TEST_F(WindowSizes, TheOpeningsProjectionHoldsForAWindowLargerThanTheScreen) {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_NO_FATAL_FAILURE(open(width, height));
    const SIZE client = clientSize(showWindow());
    ASSERT_LT(client.cy, height) << "Windows did not fit the window to the screen: nothing here to hold";
    for (int pass = 0; pass < 5; ++pass) ASSERT_TRUE(displayLoopPass());
    const Drawn d = drawnWith();
    EXPECT_EQ(d.viewport[2], width);
    EXPECT_EQ(d.viewport[3], height) << "the client is " << client.cx << " x " << client.cy;
    EXPECT_NEAR(d.aspect, double(width) / double(height), 1e-4);
    EXPECT_TRUE(boxes.empty());
}

// Sizes from the user act: a resize changes viewport and aspect, minimising gives a
// client of 0 x 0 (taken with a height of 1), restoring brings the size back.
TEST_F(WindowSizes, LaterSizesAct) {
    ASSERT_NO_FATAL_FAILURE(open(320, 240));
    const HWND window = showWindow();
    RECT outer{0, 0, 400, 300};
    AdjustWindowRectEx(&outer, DWORD(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(passUntil([] { return drawnWith().viewport[2] == 400; }));
    EXPECT_EQ(drawnWith().viewport[3], 300);
    EXPECT_NEAR(drawnWith().aspect, 400.0 / 300.0, 1e-4);

    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(passUntil([] { return drawnWith().viewport[2] == 0; }));
    EXPECT_EQ(drawnWith().viewport[3], 1);

    ShowWindow(window, SW_RESTORE);
    ASSERT_TRUE(passUntil([] { return drawnWith().viewport[2] == 400; }));
    EXPECT_EQ(drawnWith().viewport[3], 300);
    EXPECT_EQ(settings.viewWidth, 320) << "the view size is the settings', not the window's";
}

}  // namespace
