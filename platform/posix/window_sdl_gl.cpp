#include "platform/window.h"

#include <SDL3/SDL.h>
#include <SDL3/SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include "core/app_id.h"
#include "platform/posix/unix_specific.h"
#include "platform/window_fit.h"

namespace orvale::platform {

struct Window {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  float scale = 1.0f;
  bool redraw = true;
  // Filled by an event watch, because the gamepad watcher drains SDL's queue with SDL_PollEvent on
  // the same thread: whatever arrives between two pumps still reaches the GUI this way.
  std::mutex inbox_lock;
  std::vector<SDL_Event> inbox;
};

namespace {

bool SDLCALL collect_event(void* userdata, SDL_Event* event) {
  Window* window = static_cast<Window*>(userdata);
  std::lock_guard<std::mutex> hold(window->inbox_lock);
  window->inbox.push_back(*event);
  return true;
}

constexpr int client_width = window_base_width;
constexpr int client_height = window_base_height;

// Right after a display server has started, or under load, SDL's first connection attempt may
// fail ("x11 not available") where a second one a moment later succeeds.
constexpr int video_attempts = 5;
constexpr Uint32 video_retry_pause_ms = 100;

bool variable_set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Without a display named, SDL would still try Wayland's default socket, and Wayland's library
// complain on standard error at every try: a start from a text console says so once instead.
bool display_named(std::string& error) {
  if (variable_set("DISPLAY") || variable_set("WAYLAND_DISPLAY") || variable_set("SDL_VIDEO_DRIVER")) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ignored;
  if (runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "wayland-0", ignored))
    return true;
  error = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
  return false;
}

bool start_video(std::string& error) {
  if (!display_named(error)) return false;
  for (int attempt = 1; attempt <= video_attempts; ++attempt) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO)) return true;
    error = SDL_GetError();
    if (attempt < video_attempts) SDL_Delay(video_retry_pause_ms);
  }
  return false;
}

void drop_window_and_context(Window& window) {
  if (window.context) SDL_GL_DestroyContext(window.context);
  if (window.window) SDL_DestroyWindow(window.window);
  window.context = nullptr;
  window.window = nullptr;
}

void release(Window* window) {
  SDL_RemoveEventWatch(collect_event, window);
  drop_window_and_context(*window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_QuitSubSystem(SDL_INIT_EVENTS);
  delete window;
}

// The part of the window's display it may cover, in the window system's coordinates.
ScreenArea usable_area(SDL_Window* window) {
  SDL_DisplayID display = SDL_GetDisplayForWindow(window);
  if (!display) display = SDL_GetPrimaryDisplay();
  SDL_Rect bounds{};
  if (!display || !SDL_GetDisplayUsableBounds(display, &bounds)) return {};
  return {bounds.x, bounds.y, bounds.w, bounds.h};
}

// SDL's display scale is pixel density times content scale. Where the system draws at a higher
// density itself (Wayland), the GUI gets that through its framebuffer scale; what remains is ours
// to apply, by a larger window and larger sizes (X11 with Xft.dpi 192 gives 2), as far as the
// display's usable area holds it. The window is centred there at its final size.
void apply_display_scale(Window& window) {
  const float density = SDL_GetWindowPixelDensity(window.window);
  const float overall = SDL_GetWindowDisplayScale(window.window);
  const float wanted = density > 0.0f && overall > 0.0f ? std::clamp(overall / density, 1.0f, 4.0f) : 1.0f;
  const WindowPlacement placement = fit_window(wanted, usable_area(window.window));
  window.scale = placement.scale;
  if (placement.width != client_width || placement.height != client_height)
    SDL_SetWindowSize(window.window, placement.width, placement.height);
  if (placement.placed) SDL_SetWindowPosition(window.window, placement.x, placement.y);
}

bool make_window_and_context(Window& window) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  window.window = SDL_CreateWindow("Orvale Recomp", client_width, client_height,
                                   SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_HIGH_PIXEL_DENSITY);
  if (window.window) {
    apply_display_scale(window);
    window.context = SDL_GL_CreateContext(window.window);
  }
  return window.context && SDL_GL_MakeCurrent(window.window, window.context);
}

}  // namespace

void WindowDeleter::operator()(Window* window) const {
  if (window) release(window);
}

bool start_window_system(std::string& error) {
  SDL_SetHint(SDL_HINT_APP_ID, app_id);
  // A signal ends the launcher as it ends any process: SDL would otherwise turn SIGINT and SIGTERM
  // into a quit event when its first subsystem starts (the events here, the gamepads come later).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // A launcher waiting on its Play button is no film: the display may blank and lock as usual.
  // SDL would otherwise hold the screensaver off for as long as the window is open.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // SDL connects to D-Bus at the first subsystem it starts, once; the video's start then only
  // talks to the display server.
  if (SDL_InitSubSystem(SDL_INIT_EVENTS)) return true;
  error = SDL_GetError();
  return false;
}

WindowOwner create_window(bool vsync, std::string& error) {
  GlContextStart gl_start;
  if (!start_video(error)) {
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    return nullptr;
  }
  Window* window = new Window;
  bool made = make_window_and_context(*window);
  if (!made && gl_start.has_default_way_left()) {
    drop_window_and_context(*window);
    SDL_GL_UnloadLibrary();
    gl_start.take_default_way();
    made = make_window_and_context(*window);
  }
  if (!made) {
    error = SDL_GetError();
    release(window);
    return nullptr;
  }
  gl_start.finish();
  SDL_GL_SetSwapInterval(vsync ? 1 : 0);
  SDL_AddEventWatch(collect_event, window);
  return WindowOwner(window);
}

float display_scale(const Window& window) { return window.scale; }

void show_window(Window& window) { SDL_ShowWindow(window.window); }

void raise_window(Window& window) {
  SDL_RestoreWindow(window.window);
  SDL_RaiseWindow(window.window);
}

void init_gui_backends(Window& window) {
  ImGui_ImplSDL3_InitForOpenGL(window.window, window.context);
  ImGui_ImplOpenGL3_Init("#version 130");
}

void shutdown_gui_backends(Window&) {
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
}

bool pump_events(Window& window) {
  SDL_PumpEvents();
  std::vector<SDL_Event> events;
  {
    std::lock_guard<std::mutex> hold(window.inbox_lock);
    events.swap(window.inbox);
  }
  // What the watch has copied is handled here; device arrivals stay queued for the gamepad watcher.
  SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_GAMEPAD_ADDED - 1);
  SDL_FlushEvents(SDL_EVENT_GAMEPAD_REMOVED + 1, SDL_EVENT_LAST);
  const SDL_WindowID id = SDL_GetWindowID(window.window);
  bool quit = false;
  for (SDL_Event& event : events) {
    ImGui_ImplSDL3_ProcessEvent(&event);
    if (event.type == SDL_EVENT_QUIT) quit = true;
    if (event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED && event.window.windowID == id) quit = true;
    switch (event.type) {
      case SDL_EVENT_WINDOW_EXPOSED:
      case SDL_EVENT_WINDOW_SHOWN:
      case SDL_EVENT_WINDOW_RESTORED:
      case SDL_EVENT_WINDOW_RESIZED:
      case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED: window.redraw = true; break;
      default: break;
    }
  }
  return quit;
}

bool take_redraw_request(Window& window) { return std::exchange(window.redraw, false); }

void begin_gui_frame(Window&) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL3_NewFrame();
}

void render_gui(Window& window) {
  int width = 0, height = 0;
  SDL_GetWindowSizeInPixels(window.window, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(0.075f, 0.085f, 0.10f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

std::vector<uint8_t> read_back_buffer(Window& window, int& width, int& height) {
  width = height = 0;
  int w = 0, h = 0;
  if (!SDL_GetWindowSizeInPixels(window.window, &w, &h) || w <= 0 || h <= 0) return {};
  const size_t row = static_cast<size_t>(w) * 4;
  std::vector<uint8_t> bottom_up(row * static_cast<size_t>(h));
  while (glGetError() != GL_NO_ERROR) {
    // Left over from drawing; only the read-back's own error matters below.
  }
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  if (glGetError() != GL_NO_ERROR) return {};
  // GL counts rows from the bottom; the picture is stored from the top.
  std::vector<uint8_t> top_down(bottom_up.size());
  for (int y = 0; y < h; ++y)
    std::memcpy(top_down.data() + static_cast<size_t>(y) * row,
                bottom_up.data() + static_cast<size_t>(h - 1 - y) * row, row);
  width = w;
  height = h;
  return top_down;
}

void present(Window& window) { SDL_GL_SwapWindow(window.window); }

bool is_foreground(const Window& window) {
  return (SDL_GetWindowFlags(window.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

void wait_for_input(Window&, int milliseconds) { SDL_WaitEventTimeout(nullptr, milliseconds); }

void* native_handle(Window& window) { return window.window; }

}  // namespace orvale::platform
