# orvale_add_subfolders(): adds every folder beside the calling CMakeLists.txt that has a
# CMakeLists.txt of its own, so a new area of tests, fuzzers or benchmarks needs no edit above it.
function(orvale_add_subfolders)
  file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
