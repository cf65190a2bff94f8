#include "platform/folder_picker.h"

#include <SDL3/SDL.h>

#include <atomic>
#include <mutex>

namespace orvale::platform {

namespace {

// The dialog answers through a callback, possibly from a helper thread.
struct Answer {
  std::mutex lock;
  std::optional<std::filesystem::path> folder;
  std::atomic<bool> done{false};
};

void SDLCALL take_answer(void* userdata, const char* const* files, int) {
  Answer* answer = static_cast<Answer*>(userdata);
  if (files && files[0] && files[0][0] != '\0') {
    std::lock_guard<std::mutex> hold(answer->lock);
    answer->folder = std::filesystem::path(files[0]);
  }
  answer->done = true;
}

}  // namespace

std::optional<std::filesystem::path> pick_folder(void* parent, const std::string& title) {
  Answer answer;
  SDL_PropertiesID properties = SDL_CreateProperties();
  if (!properties) return std::nullopt;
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
  return answer.folder;
}

}  // namespace orvale::platform
