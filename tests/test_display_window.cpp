// The display and its loop against the real back end, driven by injected messages.
#include "app/display_window.h"
#include "platform/process.h"
#include "app/settings.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "support/cannot_run.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

using namespace platform;
namespace dlg = platform::dialogs;
using display::Step;

namespace {

// Opens real windows with a GL context and checks what the display code does with messages, either
// by calling windowProcedure directly or by posting them and running displayLoopPass. Dialogs go
// to recordBox, which notes each as a Box in boxes and answers from answerToQuestions, so no test
// waits for a person. The display state, the settings and these records are globals shared by the
// tests; DisplayTest resets them before a test and closes the display after it. Failures of single
// platform steps are switched on with setStepFailing to follow how opening and closing recover.
struct Box {
    std::string text, caption;
    dlg::Icon icon;
    dlg::Buttons buttons;
    bool operator==(const Box& o) const {
        return text == o.text && caption == o.caption && icon == o.icon && buttons == o.buttons;
    }
};

// GoogleTest finds this by its name and argument types when it prints a failed comparison. It
// shows text and caption only, so two boxes that print alike differ in icon or buttons.
void PrintTo(const Box& b, std::ostream* os) { *os << "{\"" << b.text << "\", \"" << b.caption << "\"}"; }

// Boxes in the order they were shown. Tests check the count with ASSERT before they index into it.
std::vector<Box> boxes;
// What recordBox returns to a yes-or-no box. SetUp puts it back to Yes, so a test that wants No
// sets it after that.
dlg::Answer answerToQuestions = dlg::Answer::Yes;

// Returns at once. A box without a choice gets Ok, whatever answerToQuestions says.
dlg::Answer recordBox(const char* text, const char* caption, dlg::Icon icon, dlg::Buttons buttons) {
    boxes.push_back({text, caption, icon, buttons});
    return buttons == dlg::Buttons::YesNo ? answerToQuestions : dlg::Answer::Ok;
}

std::vector<int> endings;
// Returns to its caller after noting the status, so the test program itself keeps running.
void recordEnding(int status) { endings.push_back(status); }

// Builds a key message; the fields not set here keep the defaults of Message.
Message key(MessageType type, uint32_t code) {
    Message m;
    m.type = type;
    m.key = code;
    return m;
}

// With true the window counts as inactive from then on, and with false as active again, which is
// what the loop goes by when it decides whether to draw.
Message activate(bool minimised) {
    Message m;
    m.type = MessageType::Activate;
    m.minimised = minimised;
    return m;
}

Message of(MessageType type) {
    Message m;
    m.type = type;
    return m;
}

// Shown when closeDisplay finds the class gone already, and also when unregistering is made to
// fail.
const Box unregisterFailed{"No se pudo desregistrar la clase.", "vornel 3.0", dlg::Icon::Information, dlg::Buttons::Ok};

class DisplayTest : public ::testing::Test {
protected:
    // The globals outlive a fixture object, so whatever a previous test left in them has to be
    // reset here. The dialog responder is installed before any test opens a window, or a failure
    // could put up a box that waits for an answer.
    void SetUp() override {
        // Stands first because everything after it, starting with the message drain below, may
        // need the display.
        if (!std::getenv("DISPLAY")) CANNOT_RUN("no X display");
        // Changes the directory of the whole process, and TearDown does not change it back. Being
        // fatal, a failure here also keeps the test body from running.
        ASSERT_EQ(chdir(VELORIN_SOURCE_DIR "/data"), 0);
        dlg::setResponder(recordBox);
        platform::setProcessEnding(recordEnding);
        useVirtualClock(true);
        boxes.clear();
        endings.clear();
        answerToQuestions = dlg::Answer::Yes;
        // The full-screen tests count on the screen not offering 320x240 as a mode: that is what
        // brings up the question about running in a window.
        settings.windowWidth = 320;
        settings.windowHeight = 240;
        settings.viewWidth = 320;
        settings.viewHeight = 240;
        settings.colourBits = 32;
        displayState.fullscreen = false;
        displayState.windowActive = true;
        // Both key tables are cleared, since an Escape or F1 left over from an earlier test would
        // act in the first pass of this one.
        std::fill(std::begin(displayState.keyDown), std::end(displayState.keyDown), 0);
        std::fill(std::begin(displayState.keyPressed), std::end(displayState.keyPressed), 0);
        Message drain;
        // Throws away what earlier tests left in the queue without handling it. A leftover Quit
        // would end the loop of this test at once.
        while (display::peekMessage(drain)) {
        }
    }

    void TearDown() override {
        // Goes before closeDisplay: a step still set to fail would fail again there, and the
        // window or context would stay for the next test.
        display::clearStepFailures();
        closeDisplay();
        displayState.fullscreen = false;
        // Removed after closeDisplay, which can itself report a box, for instance when a test has
        // already unregistered the class.
        dlg::setResponder(nullptr);
        platform::setProcessEnding(nullptr);
    }

    // Opens the display and handles the messages the new window brings (focus, size),
    // so that what a test injects afterwards is what the loop sees last.
    bool open() {
        // The messages are handled even when opening failed, and the result is returned
        // afterwards, so a failed open leaves no messages behind either.
        bool opened = openDisplay(creationTitle, settings.windowWidth, settings.windowHeight, settings.colourBits, displayState.fullscreen);
        Message m;
        while (display::peekMessage(m)) display::dispatchMessage(m, windowProcedure);
        return opened;
    }

    static void post(const Message& m) { display::postMessage(m); }
};

}  // namespace

// Calls the procedure directly, so that each effect and return value can be seen one message at a
// time. A result of 0 means the message was dealt with here; anything else sends it on to default
// handling.
TEST_F(DisplayTest, WindowProcedureHandlesItsMessages) {
    ASSERT_TRUE(open());
    Message size = of(MessageType::Size);
    size.width = 200;
    size.height = 100;
    EXPECT_EQ(windowProcedure(size), 0);
    GLint viewport[4];
    // The size is read back from GL rather than from settings, which needs the context that open
    // made current.
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 200);
    EXPECT_EQ(viewport[3], 100);

    size.width = 0;
    size.height = 0;  // minimising: a height of 0 is taken as 1
    windowProcedure(size);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 0);
    EXPECT_EQ(viewport[3], 1);
    EXPECT_EQ(settings.viewWidth, 320) << "the view size never follows the window";

    windowProcedure(activate(true));
    EXPECT_FALSE(displayState.windowActive);
    windowProcedure(activate(false));
    EXPECT_TRUE(displayState.windowActive);

    windowProcedure(key(MessageType::KeyDown, vk::F1));
    EXPECT_EQ(displayState.keyDown[vk::F1], 1);
    // Outside the loop nothing clears F1, so the table follows the messages alone: down sets the
    // entry and up resets it.
    windowProcedure(key(MessageType::KeyUp, vk::F1));
    EXPECT_EQ(displayState.keyDown[vk::F1], 0);
    windowProcedure(key(MessageType::SysKeyDown, vk::Escape));
    EXPECT_EQ(displayState.keyDown[vk::Escape], 0) << "Alt+Escape reaches only default handling";

    Message command = of(MessageType::SysCommand);
    command.command = SystemCommand::ScreenSave;
    EXPECT_EQ(windowProcedure(command), 0);
    command.command = SystemCommand::MonitorPower;
    EXPECT_EQ(windowProcedure(command), 0);
    command.command = SystemCommand::Other;
    EXPECT_NE(windowProcedure(command), 0) << "other system commands go to default handling";

    EXPECT_EQ(windowProcedure(of(MessageType::Close)), 0);
    Message next;
    // Closing shows up as a Quit message in the queue. It is the next one to be read because open
    // emptied the queue and the calls above did not go through it.
    ASSERT_TRUE(display::peekMessage(next));
    EXPECT_EQ(next.type, MessageType::Quit);
    EXPECT_EQ(next.exitCode, 0);
    EXPECT_TRUE(displayState.windowHandle) << "closing does not destroy the window";
}

TEST_F(DisplayTest, EscapeEndsTheLoopOnlyWhileActive) {
    ASSERT_TRUE(open());
    post(activate(true));
    // No key-up follows, so Escape stays down through both minimised passes and ends the loop as
    // soon as the window is active again.
    post(key(MessageType::KeyDown, vk::Escape));
    // Frames are compared with a count taken here because SetUp does not reset framesPresented.
    uint64_t frames = displayState.framesPresented;
    EXPECT_TRUE(displayLoopPass());
    EXPECT_TRUE(displayLoopPass());
    EXPECT_EQ(displayState.framesPresented, frames) << "nothing is drawn while minimised";

    post(activate(false));
    EXPECT_FALSE(displayLoopPass());
    EXPECT_EQ(displayState.framesPresented, frames) << "the ending pass draws nothing";
}

// An active pass presents exactly one frame and a minimised one none, while the loop goes on
// returning true in both cases.
TEST_F(DisplayTest, FramesStopWhileMinimisedAndResumeAfter) {
    ASSERT_TRUE(open());
    uint64_t frames = displayState.framesPresented;
    EXPECT_TRUE(displayLoopPass());
    EXPECT_EQ(displayState.framesPresented, frames + 1);
    post(activate(true));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(displayLoopPass());
    EXPECT_EQ(displayState.framesPresented, frames + 1);
    post(activate(false));
    EXPECT_TRUE(displayLoopPass());
    EXPECT_EQ(displayState.framesPresented, frames + 2);
}

// Unlike Escape, F1 does not wait for the window to be active.
TEST_F(DisplayTest, F1SwitchesEvenWhileMinimised) {
    ASSERT_TRUE(open());
    post(activate(true));
    post(key(MessageType::KeyDown, vk::F1));
    EXPECT_TRUE(displayLoopPass());
    // Cleared by the loop itself, as no key-up was posted. If it stayed set, a key held down would
    // switch again on the next pass.
    EXPECT_EQ(displayState.keyDown[vk::F1], 0) << "the loop clears F1 when it acts on it";
    // 320 x 240 is no mode of the test screen: the question, answered Yes.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], (Box{"Pantalla completa no soportada\nEjecutar en ventana?", "vornel 3.0",
                             dlg::Icon::Warning, dlg::Buttons::YesNo}));
    EXPECT_FALSE(displayState.fullscreen) << "Yes goes on in a window, so the next F1 tries full screen again";
    EXPECT_TRUE(displayState.renderingContext);
}

TEST_F(DisplayTest, EscapeAndF1InOnePassSwitchFirstThenEnd) {
    ASSERT_TRUE(open());
    post(key(MessageType::KeyDown, vk::F1));
    post(key(MessageType::KeyDown, vk::Escape));
    // The Escape posted last must not cut the pass short: the switch still happens, and the
    // display is left with a working context when the loop ends.
    EXPECT_FALSE(displayLoopPass());
    EXPECT_EQ(boxes.size(), 1u) << "the switch was tried before the loop ended";
    EXPECT_TRUE(displayState.renderingContext);
}

// A tap shorter than a frame (from automation tools, remote desktops, a quick finger)
// brings its key-down and key-up to the same pass: the press still acts, once.
TEST_F(DisplayTest, APressReleasedInTheSamePassStillActsOnce) {
    const Box question{"Pantalla completa no soportada\nEjecutar en ventana?", "vornel 3.0", dlg::Icon::Warning,
                       dlg::Buttons::YesNo};
    ASSERT_TRUE(open());
    post(key(MessageType::KeyDown, vk::F1));
    post(key(MessageType::KeyUp, vk::F1));
    // Both messages are handled before the loop looks at the keys, so F1 is up again by then. The
    // press has to be remembered apart from the key's state to act at all.
    EXPECT_TRUE(displayLoopPass());
    EXPECT_EQ(boxes, std::vector<Box>{question}) << "the tap switched (and 320 x 240 asked the question)";
    EXPECT_TRUE(displayLoopPass());
    EXPECT_EQ(boxes.size(), 1u) << "and only once";

    // Two presses in one pass, the second held: one switch, as for a held key's repeats.
    post(key(MessageType::KeyDown, vk::F1));
    post(key(MessageType::KeyUp, vk::F1));
    post(key(MessageType::KeyDown, vk::F1));
    EXPECT_TRUE(displayLoopPass());
    EXPECT_TRUE(displayLoopPass());
    // One more than before, after two passes: the second press adds nothing in its own pass, and
    // the key still being down adds nothing in the next.
    EXPECT_EQ(boxes.size(), 2u);

    // A tap of Escape while minimised is over by the time the window is back.
    const uint64_t frames = displayState.framesPresented;
    post(activate(true));
    post(key(MessageType::KeyDown, vk::Escape));
    post(key(MessageType::KeyUp, vk::Escape));
    EXPECT_TRUE(displayLoopPass());
    post(activate(false));
    EXPECT_TRUE(displayLoopPass());
    // The one frame is that of the pass after the window came back. It shows that the tap was
    // dropped and not kept for later, since a remembered Escape would have ended the loop there.
    EXPECT_EQ(displayState.framesPresented, frames + 1);

    post(key(MessageType::KeyDown, vk::Escape));
    post(key(MessageType::KeyUp, vk::Escape));
    EXPECT_FALSE(displayLoopPass()) << "a tap of Escape ends the show";
    EXPECT_EQ(displayState.framesPresented, frames + 1) << "the ending pass draws nothing";
    EXPECT_EQ(displayState.keyDown[vk::Escape], 0) << "the key table still says the key is up";
}

// The first box is the question and the second says the program will close. Unlike an ending by
// Escape or the close box, this one leaves no window behind.
TEST_F(DisplayTest, AnsweringNoAtTheSwitchEndsTheLoop) {
    ASSERT_TRUE(open());
    answerToQuestions = dlg::Answer::No;
    post(key(MessageType::KeyDown, vk::F1));
    EXPECT_FALSE(displayLoopPass());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], (Box{"El programa se cerrara.", "ERROR", dlg::Icon::Error, dlg::Buttons::Ok}));
    EXPECT_FALSE(displayState.windowHandle);
}

TEST_F(DisplayTest, AltKeysReachOnlyDefaultHandling) {
    ASSERT_TRUE(open());
    post(key(MessageType::SysKeyDown, vk::Escape));
    post(key(MessageType::SysKeyDown, vk::F1));
    EXPECT_TRUE(displayLoopPass());
    // The same two keys without Alt would have switched and ended the loop in this pass.
    EXPECT_TRUE(boxes.empty()) << "no switch was made";
    post(key(MessageType::SysKeyDown, vk::F4));
    EXPECT_FALSE(displayLoopPass()) << "Alt+F4 closes the window";
}

TEST_F(DisplayTest, TheCloseBoxEndsTheLoop) {
    ASSERT_TRUE(open());
    post(of(MessageType::Close));
    EXPECT_FALSE(displayLoopPass());
    EXPECT_TRUE(displayState.windowHandle) << "the window is destroyed only at exit";
}

TEST_F(DisplayTest, FullScreenInAModeTheScreenOffers) {
    // Uses the desktop's current mode, which the screen surely offers, in place of the 320x240 of
    // the other tests. The colour depth is set to 32 whatever the desktop reports.
    int w = 0, h = 0, bits = 0;
    ASSERT_TRUE(display::desktopMode(w, h, bits));
    settings.windowWidth = w;
    settings.windowHeight = h;
    settings.colourBits = 32;
    displayState.fullscreen = true;
    ASSERT_TRUE(open());
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(displayState.fullscreen);
    post(key(MessageType::KeyDown, vk::F1));
    EXPECT_TRUE(displayLoopPass());
    // Leaving full screen asks nothing, so the absence of boxes is checked again after the switch.
    EXPECT_FALSE(displayState.fullscreen) << "F1 returns to a window";
    EXPECT_TRUE(boxes.empty());
}

struct OpeningFailure {
    const char* name;  // the failing step; two steps share a message
    Step step;
    Box box;
};

void PrintTo(const OpeningFailure& f, std::ostream* os) { *os << f.name << ": " << f.box.text; }

// Adds a parameter to the fixture, so every step runs as a test of its own, with the reset and the
// clean-up of DisplayTest around it.
class OpeningFailures : public DisplayTest, public ::testing::WithParamInterface<OpeningFailure> {};

TEST_P(OpeningFailures, ReleaseThenReport) {
    // Has to come before open, which goes through all the steps in a single call.
    display::setStepFailing(GetParam().step, true);
    EXPECT_FALSE(open());
    // Exactly one box: opening stops at the failed step, and releasing what was already made
    // reports nothing. None of the three handles may survive, whichever step failed.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], GetParam().box);
    EXPECT_FALSE(displayState.windowHandle);
    EXPECT_FALSE(displayState.deviceContext);
    EXPECT_FALSE(displayState.renderingContext);
    display::clearStepFailures();
    // The exit runs closeDisplay once more: the class is gone, which it reports.
    closeDisplay();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], unregisterFailed);
}

INSTANTIATE_TEST_SUITE_P(
    EachStep, OpeningFailures,
    ::testing::Values(
        OpeningFailure{"registering the class", Step::RegisterClass, {"No se pudo registrar la clase de la ventana.", "vornel 3.0", dlg::Icon::Warning, dlg::Buttons::Ok}},
        OpeningFailure{"creating the window", Step::CreateWindow, {"Error al crear la ventana", "ERROR", dlg::Icon::Warning, dlg::Buttons::Ok}},
        OpeningFailure{"getting the device context", Step::DeviceContext, {"Error al crear el dc", "vornel 3.0", dlg::Icon::Warning, dlg::Buttons::Ok}},
        OpeningFailure{"choosing a pixel format", Step::ChoosePixelFormat, {"No se pudo encontrar el pf.", "vornel 3.0", dlg::Icon::Warning, dlg::Buttons::Ok}},
        OpeningFailure{"setting the pixel format", Step::SetPixelFormat, {"No se pudo configurar el pf.", "vornel 3.0", dlg::Icon::Warning, dlg::Buttons::Ok}},
        OpeningFailure{"creating the rendering context", Step::CreateContext, {"Error al crear el rc", "vornel 3.0", dlg::Icon::Warning, dlg::Buttons::Ok}},
        OpeningFailure{"making the context current", Step::MakeCurrent, {"Error al crear el rc", "vornel 3.0", dlg::Icon::Warning, dlg::Buttons::Ok}}));

// The counterpart of the failures above: here the opening ends at the question, with nothing
// unregistered, so the later closeDisplay finds the class and stays silent.
TEST_F(DisplayTest, RefusedFullScreenAnsweredNoKeepsTheClassRegistered) {
    displayState.fullscreen = true;
    answerToQuestions = dlg::Answer::No;
    EXPECT_FALSE(open());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].buttons, dlg::Buttons::YesNo);
    EXPECT_EQ(boxes[1], (Box{"El programa se cerrara.", "ERROR", dlg::Icon::Error, dlg::Buttons::Ok}));
    closeDisplay();
    EXPECT_EQ(boxes.size(), 2u) << "the class was still registered, so closing reports nothing";
}

TEST_F(DisplayTest, ASizeThePlatformRefusesIsReported) {
    // No step is told to fail here. The refusal comes from the platform itself and has to end in
    // the same message as a forced failure to create the window.
    settings.windowWidth = 0;
    settings.windowHeight = -5;
    EXPECT_FALSE(open());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Error al crear la ventana");
}

TEST_F(DisplayTest, ClosingReportsEachFailureAndCarriesOn) {
    ASSERT_TRUE(open());
    // Five steps fail and five boxes must follow in this order, so no failure may keep the later
    // steps from being tried. Deleting the context and releasing the device context share a text,
    // which is why one line is expected twice.
    for (Step s : {Step::ReleaseCurrent, Step::DeleteContext, Step::ReleaseDeviceContext, Step::DestroyWindow,
                   Step::UnregisterClass})
        display::setStepFailing(s, true);
    closeDisplay();
    auto info = [](const char* text) { return Box{text, "vornel 3.0", dlg::Icon::Information, dlg::Buttons::Ok}; };
    std::vector<Box> expected = {info("No se pudo liberar el rc y dc."), info("No se pudo liberar el rc."),
                                 info("No se pudo liberar el rc."), info("No se pudo liberar el hWnd."),
                                 unregisterFailed};
    EXPECT_EQ(boxes, expected);
    // Release for real what the failed steps kept.
    display::clearStepFailures();
    // The order matters: the context is made not current before it is deleted, and the window goes
    // before its class, because a class cannot be unregistered while a window uses it. Left in
    // place, they would get in the way of the next test's opening.
    display::makeCurrent(false);
    display::deleteRenderingContext();
    display::destroyWindow();
    display::unregisterWindowClass(windowClassName);
}
