#include "platform/linux/gl_driver_preload.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace orvale::platform {

namespace {

// Xlib and GLX are opened, not linked: the launcher does not otherwise need them before SDL does,
// and a start without a display must not load them at all.
struct Xlib {
  int (*init_threads)() = nullptr;
  void* (*open_display)(const char*) = nullptr;
  int (*close_display)(void*) = nullptr;
  int (*default_screen)(void*) = nullptr;
};

// The variable's value, or null when it is unset or empty (SDL reads an empty one as unset).
const char* env_value(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// SDL's choice: X11 when asked for by name, or when there is an X display and no Wayland one.
bool sdl_will_use_x11() {
  if (!env_value("DISPLAY")) return false;
  if (const char* driver = env_value("SDL_VIDEO_DRIVER")) return std::strcmp(driver, "x11") == 0;
  return !env_value("WAYLAND_DISPLAY");
}

bool open_xlib(Xlib& x) {
  void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  x.init_threads = reinterpret_cast<int (*)()>(dlsym(library, "XInitThreads"));
  x.open_display = reinterpret_cast<void* (*)(const char*)>(dlsym(library, "XOpenDisplay"));
  x.close_display = reinterpret_cast<int (*)(void*)>(dlsym(library, "XCloseDisplay"));
  x.default_screen = reinterpret_cast<int (*)(void*)>(dlsym(library, "XDefaultScreen"));
  return x.init_threads && x.open_display && x.close_display && x.default_screen;
}

// The connection it opened, or null.
void* load_driver(const Xlib& x) {
  // The library SDL loads for GL on X11.
  void* gl = dlopen("libGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!gl) return nullptr;
  using QueryExtensions = const char* (*)(void*, int);
  const auto query = reinterpret_cast<QueryExtensions>(dlsym(gl, "glXQueryExtensionsString"));
  void* display = query ? x.open_display(nullptr) : nullptr;
  if (display) query(display, x.default_screen(display));
  return display;
}

}  // namespace

void GlDriverPreload::start() {
  if (thread_.joinable() || !sdl_will_use_x11()) return;
  Xlib x;
  if (!open_xlib(x) || !x.init_threads()) return;
  close_display_ = x.close_display;
  thread_ = std::thread([this, x] { display_ = load_driver(x); });
}

void GlDriverPreload::finish() {
  if (thread_.joinable()) thread_.join();
  if (display_) close_display_(display_);
  display_ = nullptr;
}

}  // namespace orvale::platform
