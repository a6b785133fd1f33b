// platform/messages.h: the window messages the program handles.
//
// The display back end turns its native events into these, in the order they
// happened, and hands them out one at a time (platform/display.h: peekMessage): SDL's
// events in sdl/events_sdl.cpp, the window procedure's in win32/display_win32.cpp, the
// page's events in web/display_web.cpp.
// Key codes are the Windows virtual-key codes the program's key table is indexed by.
// Keys pressed while Alt is held arrive as SysKeyDown / SysKeyUp, apart from the
// ordinary ones, so that only default handling sees them.
#pragma once
#include <cstdint>

namespace platform {

enum class MessageType : uint8_t {
    Size,        // width, height: the new client size (0 x 0 when minimised)
    Activate,    // minimised: whether the window is minimised now
    Close,       // close box, window menu or Alt+F4
    KeyDown,     // key: virtual-key code; auto-repeat sends more of these
    KeyUp,
    SysKeyDown,  // key pressed with Alt held
    SysKeyUp,
    SysCommand,  // command: a system request the program may refuse
    Quit,        // posted by the program itself: the loop ends
};

enum class SystemCommand : uint8_t { Other, ScreenSave, MonitorPower };

struct Message {
    MessageType type = MessageType::Quit;
    uint32_t key = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool minimised = false;
    SystemCommand command = SystemCommand::Other;
    int32_t exitCode = 0;
};

namespace vk {
inline constexpr uint32_t Back = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11,
                          Menu = 0x12, Pause = 0x13, Escape = 0x1B, Space = 0x20, Left = 0x25,
                          Up = 0x26, Right = 0x27, Down = 0x28, F1 = 0x70, F4 = 0x73;
}  // namespace vk

}  // namespace platform
