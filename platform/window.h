#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvale::platform {

// The launcher's one window with its renderer; the layout lives in the implementation.
struct Window;

// Releases the renderer and the window.
struct WindowDeleter {
  void operator()(Window* window) const;
};
using WindowOwner = std::unique_ptr<Window, WindowDeleter>;

// The part of the window system's start that may start a helper process; false with the reason
// in `error`. Call it while no other thread of the process runs: on Linux this is where D-Bus may
// fork a helper that runs on before it execs (to start a session bus), and a lock another thread
// held at that moment would stay held in the child, which then never gets to its exec. The rest of
// the start, in create_window(), may run beside other threads. The window's release ends both.
bool start_window_system(std::string& error);
// After start_window_system(): creates the window, hidden, with its renderer; presenting waits
// for the vertical blank when `vsync`. Its client area is 820 × 540 times display_scale(). Nothing
// when no renderer can be made, with the reason in `error`; whatever was created is released again.
WindowOwner create_window(bool vsync, std::string& error);
// Screenshot runs never call this: they render and capture a window nobody sees.
void show_window(Window& window);
// Restores a minimised window and asks the system to put it in front with the input focus (a
// desktop may only mark it as wanting attention).
void raise_window(Window& window);
// The factor the window's sizes and text are drawn at. It changes when the window moves to a
// monitor of another scale (Windows), and the window's size with it.
float display_scale(const Window& window);

// After the GUI context, font and style exist: connects the GUI library's back ends to the window.
void init_gui_backends(Window& window);
// Before the GUI context is destroyed.
void shutdown_gui_backends(Window& window);

// Hands every queued event to the GUI; true when the user closed the window.
bool pump_events(Window& window);
// True once after the window system lost the picture on screen (the window was uncovered, shown
// or resized): the next frame must be drawn even if it looks the same.
bool take_redraw_request(Window& window);
// The back ends' part of a new GUI frame (ImGui::NewFrame is the caller's).
void begin_gui_frame(Window& window);
// Clears to the window background and draws the GUI's draw data.
void render_gui(Window& window);
// Pixels of the frame just rendered: RGBA, rows from top to bottom. Empty when unavailable.
std::vector<uint8_t> read_back_buffer(Window& window, int& width, int& height);
// Shows the frame, waiting for the vertical blank.
void present(Window& window);

bool is_foreground(const Window& window);
// Returns when input arrives or after `milliseconds`, whichever is first.
void wait_for_input(Window& window, int milliseconds);

// What the folder picker needs as its parent.
void* native_handle(Window& window);

}  // namespace orvale::platform
