// SDL events into window messages, with events made here: no display, no window.
#include "platform/sdl/events_sdl.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

using namespace platform;
using platform::display::EventWindow;

namespace {

// Any id but 0 would do. The table uses 9 for a window that is not ours and 0 for having no
// window.
constexpr uint32_t ourWindow = 7;

// The pressed state follows from the type, so the two cannot disagree. The modifiers are those
// held along with the key; an Alt among them is what turns the expected message into a system key.
SDL_Event keyEvent(Uint32 type, SDL_Keycode key, Uint16 modifiers = KMOD_NONE) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = ourWindow;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.mod = modifiers;
    return e;
}
SDL_Event down(SDL_Keycode key, Uint16 modifiers = KMOD_NONE) { return keyEvent(SDL_KEYDOWN, key, modifiers); }
SDL_Event up(SDL_Keycode key, Uint16 modifiers = KMOD_NONE) { return keyEvent(SDL_KEYUP, key, modifiers); }

// What data1 and data2 mean depends on the event: the new width and height for a size change, the
// position for a move. The id can be changed to play another window.
SDL_Event windowEvent(SDL_WindowEventID what, uint32_t id = ourWindow, int data1 = 0, int data2 = 0) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = id;
    e.window.event = Uint8(what);
    e.window.data1 = data1;
    e.window.data2 = data2;
    return e;
}

// For events that are told by their type alone, such as a quit request or mouse motion.
SDL_Event ofType(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    return e;
}

// Fields not set here keep Message's own defaults. As same() compares them too, an expected
// message also demands that the translation leaves unrelated fields untouched.
Message message(MessageType type) {
    Message m;
    m.type = type;
    return m;
}
Message key(MessageType type, uint32_t code) {
    Message m = message(type);
    m.key = code;
    return m;
}
Message size(int width, int height) {
    Message m = message(MessageType::Size);
    m.width = width;
    m.height = height;
    return m;
}
Message activate(bool minimised) {
    Message m = message(MessageType::Activate);
    m.minimised = minimised;
    return m;
}
// Expected after the activation whenever our window gains the focus, minimised or not.
Message screenSave() {
    Message m = message(MessageType::SysCommand);
    m.command = SystemCommand::ScreenSave;
    return m;
}

// Compares every listed field whatever the type, so a key message carrying a stray size, for
// instance, counts as different.
bool same(const Message& a, const Message& b) {
    return a.type == b.type && a.key == b.key && a.width == b.width && a.height == b.height &&
           a.minimised == b.minimised && a.command == b.command && a.exitCode == b.exitCode;
}

std::string describe(const Message& m) {
    std::ostringstream os;
    // The key is shown in hexadecimal to match the codes in the table. std::hex stays in force
    // until changed, so std::dec is needed before the sizes.
    os << "{type " << int(m.type) << ", key 0x" << std::hex << m.key << std::dec << ", " << m.width << "x"
       << m.height << ", minimised " << m.minimised << ", command " << int(m.command) << "}";
    return os.str();
}

// The size the window reports when it is restored.
bool restoredSize(int& width, int& height) {
    // No event in these tests carries 640 x 480, so a message with that size can only have got it
    // from this callback.
    width = 640;
    height = 480;
    return true;
}

// One row of the table: an event, the window state it meets, and the exact messages and state it
// must leave. The last three members have defaults and are filled by position, so a row that sets
// windowId must spell out both minimised flags first.
struct EventCase {
    const char* name;
    SDL_Event event;
    std::vector<Message> expected;
    bool minimisedBefore = false;
    bool minimisedAfter = false;
    uint32_t windowId = ourWindow;
};

// Runs each row through translateEvent on its own and checks three things: the messages appended,
// in order; the minimised flag afterwards; and that the window keeps its id.
TEST(SdlEvents, EachEventGivesTheMessagesItMeans) {
    using T = MessageType;
    // Letters expect the capital's code: SDLK_a is 0x61 but the message holds 'A', 0x41. Function
    // keys count up from F1 at 0x70, so F12 is 0x70 + 11 = 0x7B. Left and right modifiers share
    // one code, and Alt is a system key even with no modifier set. For the window, a size comes
    // before its activation, and maximising takes 640 x 480 from the callback, not the 1 x 1 in
    // the event.
    const EventCase cases[] = {
        // Keys: Windows virtual-key codes.
        {"letter a", down(SDLK_a), {key(T::KeyDown, 'A')}},
        {"letter z released", up(SDLK_z), {key(T::KeyUp, 'Z')}},
        {"digit 0", down(SDLK_0), {key(T::KeyDown, '0')}},
        {"digit 9", down(SDLK_9), {key(T::KeyDown, '9')}},
        {"F1", down(SDLK_F1), {key(T::KeyDown, 0x70)}},
        {"F1 released", up(SDLK_F1), {key(T::KeyUp, 0x70)}},
        {"F12", down(SDLK_F12), {key(T::KeyDown, 0x7B)}},
        {"Escape", down(SDLK_ESCAPE), {key(T::KeyDown, 0x1B)}},
        {"Escape released", up(SDLK_ESCAPE), {key(T::KeyUp, 0x1B)}},
        {"Return", down(SDLK_RETURN), {key(T::KeyDown, 0x0D)}},
        {"Space", down(SDLK_SPACE), {key(T::KeyDown, 0x20)}},
        {"Backspace", down(SDLK_BACKSPACE), {key(T::KeyDown, 0x08)}},
        {"Tab", down(SDLK_TAB), {key(T::KeyDown, 0x09)}},
        {"Left", down(SDLK_LEFT), {key(T::KeyDown, 0x25)}},
        {"Up", down(SDLK_UP), {key(T::KeyDown, 0x26)}},
        {"Right", down(SDLK_RIGHT), {key(T::KeyDown, 0x27)}},
        {"Down", down(SDLK_DOWN), {key(T::KeyDown, 0x28)}},
        {"Pause", down(SDLK_PAUSE), {key(T::KeyDown, 0x13)}},
        {"right Shift", down(SDLK_RSHIFT), {key(T::KeyDown, 0x10)}},
        {"left Control", down(SDLK_LCTRL), {key(T::KeyDown, 0x11)}},
        {"Escape with Shift held stays ordinary", down(SDLK_ESCAPE, KMOD_LSHIFT), {key(T::KeyDown, 0x1B)}},
        // Alt held: system keys, which only default handling sees.
        {"Alt+F4", down(SDLK_F4, KMOD_LALT), {key(T::SysKeyDown, 0x73)}},
        {"Alt+F1", down(SDLK_F1, KMOD_RALT), {key(T::SysKeyDown, 0x70)}},
        {"Alt+Escape", down(SDLK_ESCAPE, KMOD_LALT | KMOD_LCTRL), {key(T::SysKeyDown, 0x1B)}},
        {"F1 released with Alt held", up(SDLK_F1, KMOD_LALT), {key(T::SysKeyUp, 0x70)}},
        {"Alt itself", down(SDLK_LALT), {key(T::SysKeyDown, 0x12)}},
        {"right Alt released", up(SDLK_RALT), {key(T::SysKeyUp, 0x12)}},
        // Keys the program never meets give nothing.
        {"F13", down(SDLK_F13), {}},
        {"keypad 1", down(SDLK_KP_1), {}},
        {"semicolon", down(SDLK_SEMICOLON), {}},
        {"unknown key", down(SDLK_UNKNOWN), {}},
        {"unknown key with Alt", down(SDLK_UNKNOWN, KMOD_LALT), {}},
        // The window.
        {"quit request", ofType(SDL_QUIT), {message(T::Close)}},
        {"close box", windowEvent(SDL_WINDOWEVENT_CLOSE), {message(T::Close)}},
        {"resized", windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, ourWindow, 800, 600), {size(800, 600)}},
        {"resized while minimised", windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, ourWindow, 800, 600), {}, true, true},
        {"minimised", windowEvent(SDL_WINDOWEVENT_MINIMIZED), {size(0, 0), activate(true)}, false, true},
        {"restored", windowEvent(SDL_WINDOWEVENT_RESTORED), {size(640, 480), activate(false)}, true, false},
        {"maximised", windowEvent(SDL_WINDOWEVENT_MAXIMIZED, ourWindow, 1, 1), {size(640, 480), activate(false)}},
        {"focus gained", windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), {activate(false), screenSave()}},
        {"focus gained while minimised", windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), {activate(true), screenSave()},
         true, true},
        {"focus lost", windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), {activate(false)}},
        {"focus lost while minimised", windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), {activate(true)}, true, true},
        {"moved", windowEvent(SDL_WINDOWEVENT_MOVED, ourWindow, 10, 10), {}},
        {"exposed", windowEvent(SDL_WINDOWEVENT_EXPOSED), {}},
        // Events of another window, or with no window of ours, mean nothing.
        {"another window closed", windowEvent(SDL_WINDOWEVENT_CLOSE, 9), {}},
        {"another window minimised", windowEvent(SDL_WINDOWEVENT_MINIMIZED, 9), {}},
        {"another window restored", windowEvent(SDL_WINDOWEVENT_RESTORED, 9), {}, true, true},
        {"another window focused", windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED, 9), {}},
        {"window event with no window", windowEvent(SDL_WINDOWEVENT_CLOSE, 0), {}, false, false, 0},
        // Nothing else is a message.
        {"mouse motion", ofType(SDL_MOUSEMOTION), {}},
        {"text input", ofType(SDL_TEXTINPUT), {}},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for every row, so a minimised flag set by one event cannot leak into the
        // next row.
        EventWindow window{c.windowId, c.minimisedBefore, restoredSize};
        std::deque<Message> messages;
        // A message already waiting, of a type no row expects. It shows that the translation
        // appends to the queue and neither clears it nor puts anything in front.
        const Message earlier = message(MessageType::Quit);
        messages.push_back(earlier);
        display::translateEvent(c.event, window, messages);
        // Must be an assertion, because front() on an empty deque is undefined.
        ASSERT_FALSE(messages.empty());
        EXPECT_TRUE(same(messages.front(), earlier)) << "what was queued stays first";
        // With the earlier message gone, the positions in the queue match those in c.expected.
        messages.pop_front();
        // Stops here on a mismatch, since the loop below runs over messages and would read past
        // the end of a shorter c.expected.
        ASSERT_EQ(messages.size(), c.expected.size());
        for (size_t i = 0; i < messages.size(); ++i)
            EXPECT_TRUE(same(messages[i], c.expected[i])) << i << ": " << describe(messages[i]) << ", not " << describe(c.expected[i]);
        // The translation also writes to the window it is given: minimising sets the flag,
        // restoring clears it, and events of another window must leave it as it was.
        EXPECT_EQ(window.minimised, c.minimisedAfter);
        EXPECT_EQ(window.id, c.windowId);
    }
}

// Minimising, a resize while minimised, restoring: the loop sees the window shrink to
// nothing and come back at its own size, and no size in between.
TEST(SdlEvents, MinimisedWindowReportsNoSizeUntilRestored) {
    // One window goes through all four events, unlike in the table, so the flag set by the first
    // decides what the second may report.
    EventWindow window{ourWindow, false, restoredSize};
    std::deque<Message> messages;
    for (SDL_Event e : {windowEvent(SDL_WINDOWEVENT_MINIMIZED),
                        windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, ourWindow, 320, 200),
                        windowEvent(SDL_WINDOWEVENT_RESTORED),
                        windowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, ourWindow, 700, 500)})
        display::translateEvent(e, window, messages);
    // Four events give five messages: two for minimising, none for the 320 x 200 resize because
    // the window is still minimised, two for restoring with the callback's size, and one for the
    // 700 x 500 resize once the flag is clear again.
    const std::vector<Message> expected = {size(0, 0), activate(true), size(640, 480), activate(false),
                                           size(700, 500)};
    // Equal lengths are required before the loop indexes both containers with the same i.
    ASSERT_EQ(messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(same(messages[i], expected[i])) << i << ": " << describe(messages[i]) << ", not " << describe(expected[i]);
    EXPECT_FALSE(window.minimised);
}

}  // namespace
