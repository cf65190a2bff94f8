#include <windows.h>

#include <string>
#include <system_error>

#include "core/app_id.h"
#include "platform/win32/wide_text.h"
#include "platform/window_claim.h"
#include "platform/window_claim_parts.h"

namespace orvale::platform {

// A named mutex for the folder's window (the system closes it with its process, however that
// ends), and two named events: a later start sets the first and waits a moment for the holder to
// set the second once it has come to the front.
struct WindowClaim {
  HANDLE mutex = nullptr;
  HANDLE asked = nullptr;
  HANDLE answered = nullptr;
};

void WindowClaimDeleter::operator()(WindowClaim* claim) const {
  for (HANDLE handle : {claim->answered, claim->asked, claim->mutex})
    if (handle) CloseHandle(handle);
  delete claim;
}

namespace {

constexpr DWORD answer_wait_ms = 2000;

// Names in the session's namespace; the folder's path as the system spells it, in one case, since
// Windows names are not case-sensitive.
std::wstring object_name(const std::filesystem::path& launcher_folder, const wchar_t* what) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::weakly_canonical(launcher_folder, error);
  if (error) folder = launcher_folder;
  std::wstring text = folder.native();
  if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
  const std::string key = window_claim_key(narrow(text));
  return L"Local\\" + widen(app_id) + L"." + what + L"." + widen(key);
}

}  // namespace

bool ask_holder(const std::filesystem::path& launcher_folder) {
  HANDLE asked = OpenEventW(EVENT_MODIFY_STATE, FALSE, object_name(launcher_folder, L"front").c_str());
  HANDLE answered = OpenEventW(SYNCHRONIZE, FALSE, object_name(launcher_folder, L"answered").c_str());
  bool came = false;
  if (asked && answered) {
    // This start came from the player, so it may hand the foreground on to the holder.
    AllowSetForegroundWindow(ASFW_ANY);
    SetEvent(asked);
    came = WaitForSingleObject(answered, answer_wait_ms) == WAIT_OBJECT_0;
  }
  if (asked) CloseHandle(asked);
  if (answered) CloseHandle(answered);
  return came;
}

ClaimOutcome try_claim_once(const std::filesystem::path& launcher_folder, WindowClaimOwner& claim) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, object_name(launcher_folder, L"window").c_str());
  if (!mutex) return ClaimOutcome::Unavailable;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return ClaimOutcome::HeldElsewhere;
  }
  auto* held = new WindowClaim{mutex, nullptr, nullptr};
  claim.reset(held);
  held->asked = CreateEventW(nullptr, FALSE, FALSE, object_name(launcher_folder, L"front").c_str());
  held->answered = CreateEventW(nullptr, FALSE, FALSE, object_name(launcher_folder, L"answered").c_str());
  return ClaimOutcome::Claimed;
}

bool take_front_request(WindowClaim& claim) {
  if (!claim.asked || WaitForSingleObject(claim.asked, 0) != WAIT_OBJECT_0) return false;
  if (claim.answered) SetEvent(claim.answered);
  return true;
}

}  // namespace orvale::platform
