# orvale_launcher_resources(TARGET): the launcher executable's resources, built by the tool chain's
# resource compiler: the icon (from the desktop icon's SVG, in the sizes the shell and the title bar
# ask for), the version information and the manifest (DPI awareness, common controls, long paths,
# the supported versions of Windows).
set(ORVALE_RESOURCE_SOURCE_DIR ${CMAKE_SOURCE_DIR}/platform/win32/resources)
set(ORVALE_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)
set(ORVALE_RESOURCE_PRODUCT "Orvale Recomp")
set(ORVALE_RESOURCE_DESCRIPTION "Orvale Recomp launcher")

# Windows numbers a version as four 16-bit parts: the launcher version's leading numbers ("1.0.2"
# of "v1.0.2-beta1"), the rest 0.
string(REGEX MATCH "^v?[0-9]+(\\.[0-9]+)*" version_prefix "${ORVALE_LAUNCHER_VERSION}")
string(REGEX MATCHALL "[0-9]+" version_numbers "${version_prefix}")
list(APPEND version_numbers 0 0 0 0)
list(SUBLIST version_numbers 0 4 version_numbers)
foreach(number ${version_numbers})
  if(number GREATER 65535)
    message(FATAL_ERROR "ORVALE_LAUNCHER_VERSION ${ORVALE_LAUNCHER_VERSION}: Windows takes no version part above 65535")
  endif()
endforeach()
list(JOIN version_numbers "," ORVALE_RESOURCE_VERSION_COMMAS)
list(JOIN version_numbers "." ORVALE_RESOURCE_VERSION_DOTS)

configure_file(${ORVALE_RESOURCE_SOURCE_DIR}/launcher.manifest.in ${ORVALE_RESOURCE_DIR}/launcher.manifest @ONLY)
configure_file(${ORVALE_RESOURCE_SOURCE_DIR}/launcher.rc.in ${ORVALE_RESOURCE_DIR}/launcher.rc @ONLY)

find_program(ORVALE_RSVG_CONVERT rsvg-convert)
if(NOT ORVALE_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert not found (package librsvg2-bin): run scripts/setup-deps.sh")
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(icon_svg ${CMAKE_SOURCE_DIR}/desktop/${ORVALE_APP_ID}.svg)
set(icon_pictures "")
# 16 to 48 for the title bar, the taskbar and the lists at 100 to 300 %; 64 to 256 for the large
# views of Explorer.
foreach(size 16 20 24 32 40 48 64 96 128 256)
  set(picture ${ORVALE_RESOURCE_DIR}/icon-${size}.png)
  add_custom_command(OUTPUT ${picture}
    COMMAND ${ORVALE_RSVG_CONVERT} --width ${size} --height ${size} --output ${picture} ${icon_svg}
    DEPENDS ${icon_svg} VERBATIM)
  list(APPEND icon_pictures ${picture})
endforeach()
add_custom_command(OUTPUT ${ORVALE_RESOURCE_DIR}/launcher.ico
  COMMAND Python3::Interpreter ${ORVALE_RESOURCE_SOURCE_DIR}/write-ico.py ${ORVALE_RESOURCE_DIR}/launcher.ico
    ${icon_pictures}
  DEPENDS ${icon_pictures} ${ORVALE_RESOURCE_SOURCE_DIR}/write-ico.py COMMENT "Writing the launcher's icon" VERBATIM)
add_custom_target(orvale_launcher_icon DEPENDS ${ORVALE_RESOURCE_DIR}/launcher.ico)

function(orvale_launcher_resources target)
  target_sources(${target} PRIVATE ${ORVALE_RESOURCE_DIR}/launcher.rc)
  if(MSVC)
    # The manifest is the resource script's: the linker would add a second one of its own.
    target_link_options(${target} PRIVATE /MANIFEST:NO)
  endif()
  add_dependencies(${target} orvale_launcher_icon)
  set_property(SOURCE ${ORVALE_RESOURCE_DIR}/launcher.rc APPEND PROPERTY OBJECT_DEPENDS
    ${ORVALE_RESOURCE_DIR}/launcher.ico ${ORVALE_RESOURCE_DIR}/launcher.manifest
    ${CMAKE_SOURCE_DIR}/platform/win32/resource_ids.h)
endfunction()
