find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Fontconfig REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)
find_package(SDL3 3.2 REQUIRED CONFIG COMPONENTS SDL3-static)

# Dear ImGui from its source package: the core and the SDL3 + OpenGL 3 back ends, compiled here
# without the project's warning flags (it is not our code).
set(imgui_dir "${ORVALE_DEPS_DIR}/imgui")
if(NOT EXISTS "${imgui_dir}/imgui.h")
  message(FATAL_ERROR "Dear ImGui not found in ${imgui_dir}: run scripts/setup-deps.sh")
endif()
add_library(orvale_imgui STATIC
  ${imgui_dir}/imgui.cpp ${imgui_dir}/imgui_draw.cpp ${imgui_dir}/imgui_tables.cpp
  ${imgui_dir}/imgui_widgets.cpp
  ${imgui_dir}/backends/imgui_impl_sdl3.cpp ${imgui_dir}/backends/imgui_impl_opengl3.cpp)
target_include_directories(orvale_imgui SYSTEM PUBLIC ${imgui_dir} ${imgui_dir}/backends)
target_compile_definitions(orvale_imgui PUBLIC IMGUI_DISABLE_OBSOLETE_FUNCTIONS)
target_link_libraries(orvale_imgui PUBLIC SDL3::SDL3-static OpenGL::GL ${CMAKE_DL_LIBS})
