find_package(Threads REQUIRED)

if(WIN32)
  # Windows: Win32, Direct3D 11, WinHTTP, BCrypt and Toolhelp come with the system; SDL3 serves only
  # the gamepads. The mingw cross build takes SDL3 from the prefix scripts/setup-deps.sh made for it.
  if(MINGW AND NOT SDL3_DIR AND EXISTS "${ORVALE_DEPS_DIR}/sdl3-win/lib/cmake/SDL3")
    set(SDL3_DIR "${ORVALE_DEPS_DIR}/sdl3-win/lib/cmake/SDL3")
  endif()
  if(MINGW AND NOT GTest_DIR AND EXISTS "${ORVALE_DEPS_DIR}/gtest-win/lib/cmake/GTest")
    set(GTest_DIR "${ORVALE_DEPS_DIR}/gtest-win/lib/cmake/GTest")
  endif()
  find_package(SDL3 3.2 REQUIRED CONFIG COMPONENTS SDL3-static)

  # libsodium, static: the mingw cross build takes the copy scripts/setup-deps.sh built for it.
  find_path(ORVALE_SODIUM_INCLUDE sodium.h PATHS "${ORVALE_DEPS_DIR}/libsodium-win/include" NO_DEFAULT_PATH
            NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  find_library(ORVALE_SODIUM_LIBRARY NAMES libsodium.a sodium PATHS "${ORVALE_DEPS_DIR}/libsodium-win/lib"
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  add_library(orvale_sodium INTERFACE)
  target_include_directories(orvale_sodium SYSTEM INTERFACE "${ORVALE_SODIUM_INCLUDE}")
  target_compile_definitions(orvale_sodium INTERFACE SODIUM_STATIC)
  target_link_libraries(orvale_sodium INTERFACE "${ORVALE_SODIUM_LIBRARY}" advapi32 bcrypt)

  find_package(nlohmann_json 3.11 QUIET)
  if(NOT nlohmann_json_FOUND)
    # Header-only: a cross build borrows the build machine's copy of just these headers (the rest
    # of its /usr/include must stay out of a Windows build).
    find_path(ORVALE_HOST_NLOHMANN_INCLUDE nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    file(COPY "${ORVALE_HOST_NLOHMANN_INCLUDE}/nlohmann" DESTINATION "${CMAKE_BINARY_DIR}/nlohmann-include")
    add_library(orvale_nlohmann_json INTERFACE)
    target_include_directories(orvale_nlohmann_json SYSTEM INTERFACE "${CMAKE_BINARY_DIR}/nlohmann-include")
    add_library(nlohmann_json::nlohmann_json ALIAS orvale_nlohmann_json)
  endif()

  if(MSVC)
    set(orvale_d3dcompiler d3dcompiler)
    set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
    # GUI-subsystem programs keep the ordinary main() as their entry point.
    add_link_options("$<$<BOOL:$<TARGET_PROPERTY:WIN32_EXECUTABLE>>:/ENTRY:mainCRTStartup>")
  else()
    set(orvale_d3dcompiler d3dcompiler_47)
    # One self-contained executable: no compiler runtime DLLs beside it.
    add_link_options(-static)
  endif()
  # Wide-character Win32 throughout, and no min/max macros in the way of the standard library.
  add_compile_definitions(UNICODE _UNICODE NOMINMAX)
  set(orvale_platform_libraries winhttp bcrypt ole32 shell32 uuid user32 gdi32 advapi32)
  set(imgui_backends imgui_impl_win32.cpp imgui_impl_dx11.cpp)
  set(imgui_backend_libraries d3d11 dxgi ${orvale_d3dcompiler} gdi32 dwmapi imm32)
  # Test programs are Windows executables: list their tests when ctest runs them (under Wine here),
  # not at build time.
  set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
else()
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED)
  find_package(nlohmann_json 3.11 REQUIRED)
  find_package(Fontconfig REQUIRED)
  set(OpenGL_GL_PREFERENCE GLVND)
  find_package(OpenGL REQUIRED)
  find_package(SDL3 3.2 REQUIRED CONFIG COMPONENTS SDL3-static)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ORVALE_SODIUM REQUIRED IMPORTED_TARGET libsodium)
  add_library(orvale_sodium INTERFACE)
  target_link_libraries(orvale_sodium INTERFACE PkgConfig::ORVALE_SODIUM)
  # libcurl's headers only: the HTTP client opens the library at its first request (see
  # platform/posix/http_transport_curl.cpp), so that starting the launcher does not load it.
  add_library(orvale_curl_headers INTERFACE)
  target_include_directories(orvale_curl_headers SYSTEM INTERFACE
    $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
  set(orvale_platform_libraries orvale_curl_headers OpenSSL::Crypto Fontconfig::Fontconfig OpenGL::GL ${CMAKE_DL_LIBS})
  set(imgui_backends imgui_impl_sdl3.cpp imgui_impl_opengl3.cpp)
  set(imgui_backend_libraries SDL3::SDL3-static OpenGL::GL ${CMAKE_DL_LIBS})
endif()

# Dear ImGui from its source package: the core and the platform's two back ends, compiled here
# without the project's warning flags (it is not our code).
set(imgui_dir "${ORVALE_DEPS_DIR}/imgui")
if(NOT EXISTS "${imgui_dir}/imgui.h")
  message(FATAL_ERROR "Dear ImGui not found in ${imgui_dir}: run scripts/setup-deps.sh")
endif()
list(TRANSFORM imgui_backends PREPEND "${imgui_dir}/backends/")
add_library(orvale_imgui STATIC
  ${imgui_dir}/imgui.cpp ${imgui_dir}/imgui_draw.cpp ${imgui_dir}/imgui_tables.cpp
  ${imgui_dir}/imgui_widgets.cpp ${imgui_backends})
target_include_directories(orvale_imgui SYSTEM PUBLIC ${imgui_dir} ${imgui_dir}/backends)
target_compile_definitions(orvale_imgui PUBLIC IMGUI_DISABLE_OBSOLETE_FUNCTIONS)
target_link_libraries(orvale_imgui PUBLIC ${imgui_backend_libraries})
