// SDL events as window messages: the key map and the translation of one event.
#include "platform/sdl/events_sdl.h"

namespace platform::display {

// Turns SDL events into the window messages the program reads. translateEvent looks at one event
// at a time, gets key codes from virtualKey and appends zero, one or two messages to the caller's
// queue. The only state kept between events is the minimised flag in EventWindow, which decides
// whether later size changes are passed on.
uint32_t virtualKey(SDL_Keycode key) {
    // SDL's letter keycodes are lower-case ASCII and contiguous, so an offset is enough: SDLK_c is
    // 2 past SDLK_a and gives 'C'.
    if (key >= SDLK_a && key <= SDLK_z) return uint32_t('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9) return uint32_t('0' + (key - SDLK_0));
    if (key >= SDLK_F1 && key <= SDLK_F12) return vk::F1 + uint32_t(key - SDLK_F1);
    switch (key) {
    case SDLK_ESCAPE: return vk::Escape;
    case SDLK_RETURN: return vk::Return;
    case SDLK_SPACE: return vk::Space;
    case SDLK_BACKSPACE: return vk::Back;
    case SDLK_TAB: return vk::Tab;
    case SDLK_LEFT: return vk::Left;
    case SDLK_RIGHT: return vk::Right;
    case SDLK_UP: return vk::Up;
    case SDLK_DOWN: return vk::Down;
    case SDLK_PAUSE: return vk::Pause;
    // Left and right modifiers share one code, so the side is lost here.
    case SDLK_LSHIFT: case SDLK_RSHIFT: return vk::Shift;
    case SDLK_LCTRL: case SDLK_RCTRL: return vk::Control;
    case SDLK_LALT: case SDLK_RALT: return vk::Menu;
    default: return 0;
    }
}

void translateEvent(const SDL_Event& event, EventWindow& window, std::deque<Message>& messages) {
    auto post = [&messages](Message m) { messages.push_back(m); };
    switch (event.type) {
    case SDL_QUIT: {
        Message m; m.type = MessageType::Close; post(m);
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        uint32_t key = virtualKey(event.key.keysym.sym);
        // Keys without a virtual key post nothing.
        if (key == 0) break;
        // The second test is for Alt itself: on its release the modifier state may no longer
        // include it. Alt+Return posts SysKeyDown with key Return.
        bool alt = (event.key.keysym.mod & KMOD_ALT) != 0 || key == vk::Menu;
        bool down = event.type == SDL_KEYDOWN;
        Message m;
        m.type = alt ? (down ? MessageType::SysKeyDown : MessageType::SysKeyUp)
                     : (down ? MessageType::KeyDown : MessageType::KeyUp);
        m.key = key;
        post(m);
        break;
    }
    case SDL_WINDOWEVENT: {
        // With id 0 there is no window yet, so window events are dropped; quit and key events skip
        // this test.
        if (window.id == 0 || event.window.windowID != window.id) break;
        Message m;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            // Keeps the 0 x 0 posted on minimising as the last reported size until the window is
            // restored.
            if (window.minimised) break;
            m.type = MessageType::Size;
            m.width = event.window.data1;
            m.height = event.window.data2;
            post(m);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            window.minimised = true;
            m.type = MessageType::Size; post(m);            // 0 x 0
            m.type = MessageType::Activate; m.minimised = true; post(m);
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: {
            window.minimised = false;
            int w = 0, h = 0;
            // These events carry no size, so it is asked for here; without a callback, 0 x 0 is
            // posted.
            if (window.clientSize) window.clientSize(w, h);
            m.type = MessageType::Size; m.width = w; m.height = h; post(m);
            // A fresh message, so that the size just posted does not travel with the activation.
            Message a; a.type = MessageType::Activate; a.minimised = false; post(a);
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED: {
            m.type = MessageType::Activate; m.minimised = window.minimised; post(m);
            Message c; c.type = MessageType::SysCommand; c.command = SystemCommand::ScreenSave; post(c);
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_LOST:
            m.type = MessageType::Activate; m.minimised = window.minimised; post(m);
            SDL_EnableScreenSaver();
            break;
        case SDL_WINDOWEVENT_CLOSE:
            m.type = MessageType::Close; post(m);
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
}

}  // namespace platform::display
