#pragma once
#include <thread>

namespace orvale::platform {

// Loads the system's GL driver on a thread of its own while SDL starts on the window system.
// SDL loads it only afterwards, and with Mesa that is the larger part of a window's start (its
// DRI driver and LLVM: tens of megabytes to map and relocate). The thread opens an X connection
// of its own and initialises an EGL display on it, which makes the EGL library load the driver;
// SDL then finds it loaded. Only where SDL will use X11: elsewhere nothing happens.
class GlDriverPreload {
 public:
  // Before SDL's video starts: Xlib's thread support must come before any other use of it.
  void start();
  // After the window has its GL context: waits for the thread and closes its connection (the
  // driver stays, SDL holds it).
  void finish();
  ~GlDriverPreload() { finish(); }

 private:
  std::thread thread_;
  // Open until finish(): closing it unloads the driver again while nothing else holds it.
  void* display_ = nullptr;
  int (*close_display_)(void*) = nullptr;
  void* egl_ = nullptr;  // an EGLDisplay
  unsigned (*terminate_)(void*) = nullptr;
};

}  // namespace orvale::platform
