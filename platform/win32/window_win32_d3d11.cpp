// The launcher window on Win32 with a Direct3D 11 swap chain: hardware driver first, WARP after.
// The process is DPI aware per monitor (its manifest): the window draws its layout at the
// monitor's scale itself, and follows a move to a monitor of another scale.
#include <windows.h>
#include <d3d11.h>
#include <dxgi.h>
#include <imgui.h>
#include <imgui_impl_dx11.h>
#include <imgui_impl_win32.h>

#include <cstring>
#include <string>

#include "platform/win32/resource_ids.h"
#include "platform/win32/window_dpi.h"
#include "platform/window.h"

// The ImGui Win32 header leaves this declaration to its users, so that it need not include
// windows.h itself.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);

#ifndef QS_TOUCH
// For SDK headers that do not define the flag; wait_for_input() passes it so that touch input ends
// the wait too.
#define QS_TOUCH 0x0800
#endif
#ifndef QS_POINTER
#define QS_POINTER 0x1000
#endif

namespace orvale::platform {

namespace {

constexpr wchar_t class_name[] = L"OrvaleRecompLauncher";

// Clearing the pointer makes a second release harmless and lets later null tests, such as the one
// in render_gui(), tell that the object is gone.
template <typename T>
void release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

}  // namespace

struct Window {
  HINSTANCE instance = nullptr;
  HWND hwnd = nullptr;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  IDXGISwapChain* swap_chain = nullptr;
  ID3D11RenderTargetView* target = nullptr;
  UINT sync_interval = 1;
  // The monitor's DPI and the scale the layout is drawn at, which the usable area may hold below
  // the DPI's own.
  UINT dpi = base_dpi;
  float scale = 1.0f;
  // The title bar's and the taskbar's icons, loaded for the monitor's DPI.
  HICON small_icon = nullptr;
  HICON big_icon = nullptr;
  // Written by the window procedure, which runs inside the pump on this thread; 0, 0 when none.
  UINT pending_width = 0;
  UINT pending_height = 0;
  // Starts true, so the first take_redraw_request() asks for a frame.
  bool redraw = true;
};

namespace {

// One window per process: the procedure finds it here.
Window* the_window = nullptr;

// The picture of the icon's nearest size, scaled where it has none of `size`. A shared icon stays
// the system's, which frees it; the others are the caller's.
HICON launcher_icon(HINSTANCE instance, int size, UINT flags = 0) {
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(ORVALE_ICON_ID), IMAGE_ICON, size, size, flags));
}

// 16 and 32 pixels at 96 DPI, as the system's small and large icons are.
void set_icons(Window& window) {
  HICON small_icon = launcher_icon(window.instance, MulDiv(16, static_cast<int>(window.dpi), base_dpi));
  HICON big_icon = launcher_icon(window.instance, MulDiv(32, static_cast<int>(window.dpi), base_dpi));
  SendMessageW(window.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon));
  SendMessageW(window.hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big_icon));
  if (window.small_icon) DestroyIcon(window.small_icon);
  if (window.big_icon) DestroyIcon(window.big_icon);
  window.small_icon = small_icon;
  window.big_icon = big_icon;
}

// Sizes the window for `dpi` with its corner at `origin`, inside the usable area of `monitor`.
// The resize reaches the swap chain through WM_SIZE.
void fit_to_monitor(Window& window, UINT dpi, HMONITOR monitor, POINT origin) {
  const RECT usable = usable_area(monitor);
  window.dpi = dpi;
  window.scale = fitted_scale(dpi, usable);
  SIZE outer = outer_size(window.scale, dpi);
  POINT corner = placed_origin(origin, outer, usable);
  SetWindowPos(window.hwnd, nullptr, corner.x, corner.y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  // Where the frame is not the one the DPI gives (Wine draws every window's frame at the system's
  // DPI), the client area is put right by the difference, and the window moved in again.
  const SIZE wanted = client_size(window.scale);
  RECT client{};
  GetClientRect(window.hwnd, &client);
  if (client.right != wanted.cx || client.bottom != wanted.cy) {
    outer = {outer.cx + wanted.cx - client.right, outer.cy + wanted.cy - client.bottom};
    corner = placed_origin(corner, outer, usable);
    SetWindowPos(window.hwnd, nullptr, corner.x, corner.y, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  set_icons(window);
  window.redraw = true;
}

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (ImGui_ImplWin32_WndProcHandler(hwnd, message, wparam, lparam)) return 1;
  switch (message) {
    case WM_SIZE:
      if (wparam != SIZE_MINIMIZED && the_window) {
        the_window->pending_width = LOWORD(lparam);
        the_window->pending_height = HIWORD(lparam);
        the_window->redraw = true;
      }
      return 0;
    case WM_PAINT:
      // The system wants the picture again (uncovered, restored): the next frame is drawn even if
      // nothing in it changed. The default handling validates the region.
      if (the_window) the_window->redraw = true;
      break;
    case WM_GETDPISCALEDSIZE:
      // Asked before a move to a monitor of another DPI: the size the layout wants there, so the
      // rectangle WM_DPICHANGED then suggests is ours.
      if (the_window) {
        const UINT dpi = static_cast<UINT>(wparam);
        *reinterpret_cast<SIZE*>(lparam) = outer_size(scale_for_dpi(dpi), dpi);
        return TRUE;
      }
      break;
    case WM_DPICHANGED:
      if (the_window) {
        const RECT& suggested = *reinterpret_cast<const RECT*>(lparam);
        fit_to_monitor(*the_window, HIWORD(wparam), MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST),
                       POINT{suggested.left, suggested.top});
      }
      return 0;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_KEYMENU) return 0;  // Alt alone must not open the window menu
      break;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Makes the device, its context and the swap chain in one call. The buffer width and height stay
// 0, so DXGI takes them from the client area of window.hwnd, which must therefore exist already.
bool create_device(Window& window, D3D_DRIVER_TYPE driver) {
  DXGI_SWAP_CHAIN_DESC description{};
  description.BufferDesc.RefreshRate.Numerator = 60;
  description.BufferDesc.RefreshRate.Denominator = 1;
  description.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  description.SampleDesc.Count = 1;
  description.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  description.BufferCount = 2;
  description.OutputWindow = window.hwnd;
  description.Windowed = TRUE;
  description.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
  const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
  D3D_FEATURE_LEVEL level{};
  const HRESULT result = D3D11CreateDeviceAndSwapChain(nullptr, driver, nullptr, 0, levels, 2, D3D11_SDK_VERSION,
                                                       &description, &window.swap_chain, &window.device, &level,
                                                       &window.context);
  if (SUCCEEDED(result)) return true;
  // Leaves all three pointers null again, so create_window() can try the next driver type on the
  // same Window.
  release(window.context);
  release(window.device);
  release(window.swap_chain);
  return false;
}

// Expects target to be null, as it is after creation and after the release in
// apply_pending_resize(). If the back buffer cannot be had it stays null, and render_gui() skips
// drawing. The view keeps its own reference to the texture, so the local one is dropped.
void create_target(Window& window) {
  ID3D11Texture2D* back_buffer = nullptr;
  if (FAILED(window.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back_buffer))) ||
      !back_buffer)
    return;
  window.device->CreateRenderTargetView(back_buffer, nullptr, &window.target);
  back_buffer->Release();
}

void release_all(Window* window) {
  release(window->target);
  release(window->swap_chain);
  release(window->context);
  release(window->device);
  if (window->hwnd) DestroyWindow(window->hwnd);
  if (window->small_icon) DestroyIcon(window->small_icon);
  if (window->big_icon) DestroyIcon(window->big_icon);
  UnregisterClassW(class_name, window->instance);
  the_window = nullptr;
  delete window;
}

// The view must go first, because ResizeBuffers fails while references to the back buffer remain.
// Passing 0 and DXGI_FORMAT_UNKNOWN keeps the present buffer count and format. Pending sizes of 0
// mean there is nothing to do.
void apply_pending_resize(Window& window) {
  if (window.pending_width == 0 || window.pending_height == 0) return;
  release(window.target);
  window.swap_chain->ResizeBuffers(0, window.pending_width, window.pending_height, DXGI_FORMAT_UNKNOWN, 0);
  window.pending_width = window.pending_height = 0;
  create_target(window);
}

}  // namespace

void WindowDeleter::operator()(Window* window) const {
  if (window) release_all(window);
}

// Win32 has no connection to open: the window class and the device come with the window.
bool start_window_system(std::string&) { return true; }

WindowOwner create_window(bool vsync, std::string& error) {
  Window* window = new Window;
  window->sync_interval = vsync ? 1 : 0;
  window->instance = GetModuleHandleW(nullptr);
  the_window = window;

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_CLASSDC;
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = window->instance;
  window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  window_class.hIcon = launcher_icon(window->instance, GetSystemMetrics(SM_CXICON), LR_SHARED);
  window_class.hIconSm = launcher_icon(window->instance, GetSystemMetrics(SM_CXSMICON), LR_SHARED);
  window_class.lpszClassName = class_name;
  RegisterClassExW(&window_class);

  // Made at the size of a scale of 1, then sized for the monitor the system put it on.
  const SIZE outer = outer_size(1.0f, base_dpi);
  window->hwnd = CreateWindowW(class_name, L"Orvale Recomp", window_style, CW_USEDEFAULT, CW_USEDEFAULT, outer.cx,
                               outer.cy, nullptr, nullptr, window->instance, nullptr);
  if (!window->hwnd) {
    error = "the window could not be created (error " + std::to_string(GetLastError()) + ")";
    release_all(window);
    return nullptr;
  }
  // Centred on the monitor the system chose; later DPI changes keep the place Windows suggests.
  const HMONITOR monitor = MonitorFromWindow(window->hwnd, MONITOR_DEFAULTTONEAREST);
  const UINT dpi = window_dpi(window->hwnd);
  fit_to_monitor(*window, dpi, monitor, centred_origin(dpi, usable_area(monitor)));
  if (!(create_device(*window, D3D_DRIVER_TYPE_HARDWARE) || create_device(*window, D3D_DRIVER_TYPE_WARP))) {
    error = "no Direct3D 11 device, neither the hardware driver nor WARP";
    release_all(window);
    return nullptr;
  }
  create_target(*window);
  return WindowOwner(window);
}

float display_scale(const Window& window) { return window.scale; }

void show_window(Window& window) {
  // The window was created without WS_VISIBLE, so this is what first puts it on screen.
  ShowWindow(window.hwnd, SW_SHOWDEFAULT);
  UpdateWindow(window.hwnd);
}

void raise_window(Window& window) {
  if (IsIconic(window.hwnd)) ShowWindow(window.hwnd, SW_RESTORE);
  // Allowed because the start that asked has let any process take the foreground.
  SetForegroundWindow(window.hwnd);
}

void init_gui_backends(Window& window) {
  ImGui_ImplWin32_Init(window.hwnd);
  ImGui_ImplDX11_Init(window.device, window.context);
}

void shutdown_gui_backends(Window&) {
  ImGui_ImplDX11_Shutdown();
  ImGui_ImplWin32_Shutdown();
}

// Empties the queue before resizing, so several WM_SIZE messages in one round cost a single resize
// to the last size noted. After WM_QUIT the rest of the queue is still dispatched, but the swap
// chain is left alone.
bool pump_events(Window& window) {
  bool quit = false;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) quit = true;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (!quit) apply_pending_resize(window);
  return quit;
}

bool take_redraw_request(Window& window) {
  const bool redraw = window.redraw;
  window.redraw = false;
  return redraw;
}

void begin_gui_frame(Window&) {
  ImGui_ImplDX11_NewFrame();
  ImGui_ImplWin32_NewFrame();
}

void render_gui(Window& window) {
  // Without a view (no back buffer after a resize) the frame is simply not drawn.
  if (!window.target) return;
  static const float clear_colour[4] = {0.075f, 0.085f, 0.10f, 1.0f};
  window.context->OMSetRenderTargets(1, &window.target, nullptr);
  window.context->ClearRenderTargetView(window.target, clear_colour);
  // The draw data exists only after the caller has run ImGui::Render() for this frame.
  ImGui_ImplDX11_RenderDrawData(ImGui::GetDrawData());
}

// Call it between render_gui() and present(): the swap effect is DISCARD, so the back buffer's
// contents are undefined once presented. Width and height stay 0 unless pixels are returned.
std::vector<uint8_t> read_back_buffer(Window& window, int& width, int& height) {
  width = height = 0;
  ID3D11Texture2D* back_buffer = nullptr;
  if (FAILED(window.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back_buffer))) ||
      !back_buffer)
    return {};
  D3D11_TEXTURE2D_DESC description{};
  back_buffer->GetDesc(&description);
  // The processor cannot map the back buffer itself, so a staging texture of the same size and
  // format receives a copy. Staging textures allow no bind flags.
  description.Usage = D3D11_USAGE_STAGING;
  description.BindFlags = 0;
  description.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  description.MiscFlags = 0;
  ID3D11Texture2D* staging = nullptr;
  if (FAILED(window.device->CreateTexture2D(&description, nullptr, &staging))) {
    back_buffer->Release();
    return {};
  }
  window.context->CopyResource(staging, back_buffer);
  std::vector<uint8_t> pixels;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (SUCCEEDED(window.context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
    // R8G8B8A8: already the caller's byte order; only the row pitch may differ.
    const size_t row = static_cast<size_t>(description.Width) * 4;
    // The result is tightly packed: at 820 pixels a row takes 3280 bytes, while the mapped rows
    // lie RowPitch bytes apart, which may be more.
    pixels.resize(row * description.Height);
    for (UINT y = 0; y < description.Height; ++y)
      std::memcpy(pixels.data() + y * row, static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch, row);
    window.context->Unmap(staging, 0);
    width = static_cast<int>(description.Width);
    height = static_cast<int>(description.Height);
  }
  staging->Release();
  back_buffer->Release();
  return pixels;
}

void present(Window& window) { window.swap_chain->Present(window.sync_interval, 0); }

bool is_foreground(const Window& window) { return GetForegroundWindow() == window.hwnd; }

void wait_for_input(Window&, int milliseconds) {
  // With no handles to wait for, only input or the timeout ends this. Input that an earlier peek
  // left in the queue does not count as new, so pump_events() should have emptied it first. A
  // value of -1 becomes INFINITE.
  MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(milliseconds), QS_ALLINPUT | QS_TOUCH | QS_POINTER);
}

void* native_handle(Window& window) { return window.hwnd; }

}  // namespace orvale::platform
