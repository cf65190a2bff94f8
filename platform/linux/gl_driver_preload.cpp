#include "platform/linux/gl_driver_preload.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace orvale::platform {

namespace {

// Xlib and EGL are opened, not linked: the launcher does not otherwise need them before SDL does,
// and a start without a display must not load them at all.
struct Xlib {
  int (*init_threads)() = nullptr;
  void* (*open_display)(const char*) = nullptr;
  int (*close_display)(void*) = nullptr;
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
  return x.init_threads && x.open_display && x.close_display;
}

using GetPlatformDisplay = EGLDisplay (*)(EGLenum, void*, const EGLAttrib*);
using Initialize = EGLBoolean (*)(EGLDisplay, EGLint*, EGLint*);
using Terminate = EGLBoolean (*)(EGLDisplay);

// The connection it opened, or null; `egl` gets the EGL display made on it.
void* load_driver(const Xlib& x, Terminate& terminate, EGLDisplay& egl) {
  // The library SDL loads for GL on X11 when it goes through EGL, as the launcher has it do.
  void* library = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library) return nullptr;
  const auto get_display = reinterpret_cast<GetPlatformDisplay>(dlsym(library, "eglGetPlatformDisplay"));
  const auto initialize = reinterpret_cast<Initialize>(dlsym(library, "eglInitialize"));
  terminate = reinterpret_cast<Terminate>(dlsym(library, "eglTerminate"));
  if (!get_display || !initialize || !terminate) return nullptr;
  void* display = x.open_display(nullptr);
  if (!display) return nullptr;
  // Initialising a display of the X11 platform is what loads the vendor's library and its driver.
  egl = get_display(EGL_PLATFORM_X11_KHR, display, nullptr);
  if (egl != EGL_NO_DISPLAY && !initialize(egl, nullptr, nullptr)) egl = EGL_NO_DISPLAY;
  return display;
}

}  // namespace

void GlDriverPreload::start() {
  if (thread_.joinable() || !sdl_will_use_x11()) return;
  Xlib x;
  if (!open_xlib(x) || !x.init_threads()) return;
  close_display_ = x.close_display;
  thread_ = std::thread([this, x] { display_ = load_driver(x, terminate_, egl_); });
}

void GlDriverPreload::finish() {
  if (thread_.joinable()) thread_.join();
  if (egl_ != EGL_NO_DISPLAY) terminate_(egl_);
  if (display_) close_display_(display_);
  egl_ = EGL_NO_DISPLAY;
  display_ = nullptr;
}

}  // namespace orvale::platform
