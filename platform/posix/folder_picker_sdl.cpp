#include "platform/folder_picker.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <iterator>
#include <mutex>

namespace orvale::platform {

namespace {

// The dialog answers through a callback, possibly from a helper thread.
struct Answer {
  std::mutex lock;
  FolderChoice choice;
  std::atomic<bool> done{false};
};

// SDL answers an empty list for a cancelled dialog and no list at all when none could be shown.
void SDLCALL take_answer(void* userdata, const char* const* files, int) {
  Answer* answer = static_cast<Answer*>(userdata);
  {
    std::lock_guard<std::mutex> hold(answer->lock);
    if (!files) {
      answer->choice.outcome = FolderChoice::Outcome::Unavailable;
      answer->choice.detail = SDL_GetError();
    } else if (files[0] && files[0][0] != '\0') {
      answer->choice.outcome = FolderChoice::Outcome::Chosen;
      answer->choice.folder = std::filesystem::path(files[0]);
    }
  }
  answer->done = true;
}

// The chooser is not modal to the window on every desktop. Clicks and keys aimed at the frozen
// launcher meanwhile would be replayed into the GUI once it runs again (a press on "Install" the
// user never saw take effect), so they are dropped until the chooser has answered.
class InputPaused {
 public:
  InputPaused() {
    for (size_t i = 0; i < std::size(types_); ++i) {
      was_enabled_[i] = SDL_EventEnabled(types_[i]);
      SDL_SetEventEnabled(types_[i], false);
    }
  }
  ~InputPaused() {
    for (size_t i = 0; i < std::size(types_); ++i) SDL_SetEventEnabled(types_[i], was_enabled_[i]);
  }

 private:
  static constexpr Uint32 types_[] = {SDL_EVENT_KEY_DOWN,           SDL_EVENT_KEY_UP,
                                      SDL_EVENT_TEXT_INPUT,         SDL_EVENT_MOUSE_BUTTON_DOWN,
                                      SDL_EVENT_MOUSE_BUTTON_UP,    SDL_EVENT_MOUSE_WHEEL,
                                      SDL_EVENT_GAMEPAD_BUTTON_DOWN, SDL_EVENT_GAMEPAD_BUTTON_UP};
  bool was_enabled_[std::size(types_)] = {};
};

}  // namespace

FolderChoice pick_folder(void* parent, const std::string& title) {
  Answer answer;
  InputPaused paused;
  SDL_PropertiesID properties = SDL_CreateProperties();
  if (!properties) return FolderChoice{FolderChoice::Outcome::Unavailable, {}, SDL_GetError()};
  if (parent) SDL_SetPointerProperty(properties, SDL_PROP_FILE_DIALOG_WINDOW_POINTER, parent);
  SDL_SetStringProperty(properties, SDL_PROP_FILE_DIALOG_TITLE_STRING, title.c_str());
  SDL_SetBooleanProperty(properties, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, false);
  SDL_ShowFileDialogWithProperties(SDL_FILEDIALOG_OPENFOLDER, take_answer, &answer, properties);
  // Modal: the frame loop stands still until the user has answered. Pumping keeps the desktop
  // portal's replies (and the window's own events) flowing meanwhile.
  while (!answer.done) {
    SDL_PumpEvents();
    SDL_Delay(10);
  }
  SDL_DestroyProperties(properties);
  std::lock_guard<std::mutex> hold(answer.lock);
  return answer.choice;
}

}  // namespace orvale::platform
