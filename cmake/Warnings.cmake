function(orvale_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /WX /utf-8)
  else()
    # Shadowed names and silent narrowing hide real faults in code that parses sizes and offsets.
    # Signedness changes are left out: clang counts them under -Wconversion, GCC does not, and
    # flagging every size_t/int meeting would bury the narrowings that matter.
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Werror)
  endif()
endfunction()
