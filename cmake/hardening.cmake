# Hardened build, as Debian's dpkg-buildflags with every hardening feature on:
# fortified libc calls, stack protector and stack-clash protection, control-flow
# protection, a position-independent executable, and relocations read-only
# after start-up (relro, bind now). DIRVEX_HARDEN=OFF builds without them.
option(DIRVEX_HARDEN "Build with the hardening flags of Debian's dpkg-buildflags" ON)
if(NOT DIRVEX_HARDEN)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
check_pie_supported(LANGUAGES CXX)

foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "DIRVEX_HAS${flag}" var)
  check_cxx_compiler_flag(${flag} ${var})
  if(${var})
    add_compile_options(${flag})
  endif()
endforeach()

# Fortification needs an optimised build (glibc warns otherwise), and the
# sanitizers bring checks of their own that it would bypass.
if(NOT DIRVEX_SANITIZE AND NOT DIRVEX_FUZZ)
  add_compile_options($<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE>
                      $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=3>)
endif()

add_link_options(LINKER:-z,relro LINKER:-z,now)
