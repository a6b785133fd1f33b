// platform/web/page.h: what the web back ends ask of the page, private to platform/web/.
//
// Glossary
//   page        the HTML page the program runs in (index.html), its script
//               (velorin-page.js) and the JavaScript linked into the program
//               (library_velorin.js): the canvas, the browser's events, Web Audio, the
//               browser's picture decoder and canvas text.
//   store       what the page decoded before the program started: every picture under
//               imagenes/ and every MP3 file beside them, keyed by absolute path in the
//               program's file system. The program's calls answer from it at once.
//   test mode   the page was opened with ?test: it starts without waiting for a gesture,
//               on the virtual clock, with silent music, and runs passes only when the
//               test asks for them.
//
// All of these run on the program's one thread. Paths are resolved against the program's
// working folder. Texts are UTF-8.
#pragma once
#include <cstdint>

extern "C" {

int velorin_page_test_mode();   // 1 in test mode
int velorin_page_can_show();    // 1 when the browser can make a WebGL context

// The window is a canvas of width x height pixels in the page, fitted into it at that
// aspect (popup: the page is full screen then). Its drawing buffer follows the size it
// takes on the screen; the program still draws in the window's pixels, which the GL
// layer scales onto it.
// The canvas's id is "velorin-window": the display back end makes its context and finds
// it through html5.h by that name.
int velorin_page_create_window(const char* title, int width, int height, int popup);
int velorin_page_destroy_window();      // 0 when there is no canvas
void velorin_page_fit();                // the canvas fitted to the page again (its size changed)
// html5.h made WebGL context `context` on the canvas and made it current: the page's GL
// emulation sets itself up for it.
void velorin_page_context_made(int context);
void velorin_page_lose_context(int context);  // its buffers and textures go now; before it is destroyed
void velorin_page_show_window();        // takes the keyboard focus
void velorin_page_set_title(const char* title);
void velorin_page_present();            // draws what the GL layer still holds; the browser shows it
// The page's stage goes full screen, unless it is; a refusal comes back as
// velorin_web_fullscreen_refused().
void velorin_page_request_fullscreen();
void velorin_page_show_cursor(int shown);
void velorin_page_desktop_mode(int* width, int* height, int* bits);  // the screen, in device pixels
void velorin_page_keep_awake(int on);   // 1: the screen must not sleep while the page is shown

// Message boxes in the page; they do not hold the program (see dialogs_web.cpp).
void velorin_page_show_box(const char* text, const char* caption, int icon, int yesNo);

// Sound: each MP3 file of the store as the browser decoded it, and Web Audio playing it.
// Streams are named by the sound core's ids.
int velorin_page_audio_open();  // 1 when the page plays sound (its audio context may run only later)
int velorin_page_sound_info(const char* path, uint32_t* rate, uint32_t* frames);  // 0: not in the store
// Frames [from, from + count) of the file, interleaved stereo s16; mono on both channels.
void velorin_page_sound_copy(const char* path, uint32_t from, uint32_t count, int16_t* interleavedStereo);
// The audio clock, in seconds, while the context runs: heard, the second of it heard now
// (what the output still holds taken off); earliest, the soonest second a source started
// now is sure to start at. 0 when the context does not run.
int velorin_page_audio_clock(double* heard, double* earliest);
// Stream `id` plays the file from `offset` seconds into it, starting at second `at` of the
// audio clock, in place of what it played; 0 when it cannot.
int velorin_page_audio_play(uint32_t id, const char* path, double at, double offset);
void velorin_page_audio_end(uint32_t id);  // stream `id` is heard no more
void velorin_page_audio_stop();            // no stream is heard any more

// Pictures. info: what velorin_page_picture_info answers (library_velorin.js returns
// these numbers).
enum VelorinPictureInfo : int {
    kPictureMissing = 0,   // not in the store
    kPictureDecoded = 1,   // width and height set
    kPictureRejected = 2,  // not decodable: message says why
};
static_assert(kPictureMissing == 0 && kPictureDecoded == 1 && kPictureRejected == 2,
              "library_velorin.js's velorin_page_picture_info returns these numbers");
int velorin_page_picture_info(const char* path, int32_t* width, int32_t* height, char* message, int messageSize);
void velorin_page_picture_copy(const char* path, uint8_t* rgbBottomUp);

// One glyph of a font as a one-bit bitmap, rows bottom first, byte-packed. metrics:
// width, height, left (pixels from the origin to the bitmap's left edge), top (from the
// baseline up to its top row) and advance. Returns the bytes needed (0 for a glyph
// without ink); bits is filled only when they fit. -1 when the page has no canvas text.
int velorin_page_font_glyph(const char* family, int pixelHeight, int bold, int code, uint8_t* bits,
                            int capacity, float* metrics);

}  // extern "C"
