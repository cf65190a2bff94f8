#include <SDL3/SDL.h>

#include "platform/linux/gl_driver_preload.h"
#include "platform/posix/unix_specific.h"

namespace orvale::platform {

struct GlContextStart::State {
  bool egl_first = false;
  GlDriverPreload preload;
};

GlContextStart::GlContextStart() : state_(std::make_unique<State>()) {
  // On X11 the GL context comes through EGL rather than GLX: the same driver starts there without
  // GLX's pass over its visuals and SDL's throw-away context for reading the extensions, a good
  // part of a window's start. GLX remains for a system whose EGL cannot make the context.
  state_->egl_first = SDL_GetHint(SDL_HINT_VIDEO_FORCE_EGL) == nullptr;
  if (state_->egl_first) SDL_SetHint(SDL_HINT_VIDEO_FORCE_EGL, "1");
  state_->preload.start();
}

GlContextStart::~GlContextStart() = default;

bool GlContextStart::has_default_way_left() const { return state_->egl_first; }

void GlContextStart::take_default_way() { SDL_SetHint(SDL_HINT_VIDEO_FORCE_EGL, "0"); }

void GlContextStart::finish() { state_->preload.finish(); }

}  // namespace orvale::platform
