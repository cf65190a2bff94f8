#pragma once
#include <cstdint>
#include <vector>

namespace orvale::platform {

// The launcher's one window with its GL renderer; the layout lives in the implementation.
struct Window;

// Creates the window, hidden, with its renderer; presenting waits for the vertical blank when
// `vsync`. Nothing when no renderer can be made; whatever was created is released again.
Window* create_window(bool vsync);
// Screenshot runs never call this: they render and capture a window nobody sees.
void show_window(Window& window);

// After the GUI context, font and style exist: connects the GUI library's back ends to the window.
void init_gui_backends(Window& window);
// Before the GUI context is destroyed.
void shutdown_gui_backends(Window& window);
// Releases the renderer and the window.
void destroy_window(Window* window);

// Hands every queued event to the GUI; true when the user closed the window.
bool pump_events(Window& window);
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
