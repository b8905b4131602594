# The linker: lld where the compiler can use it (GCC and clang both take -fuse-ld=lld). The
# sanitizer builds' test program links in about a third of the time GNU ld takes, and every
# change to a library relinks it; the hardening, sanitizer and debug-information flags are the
# same with either linker. -DLARKSPAN_LLD=OFF keeps the compiler's default linker.
option(LARKSPAN_LLD "Link with lld when the compiler can use it" ON)
if(LARKSPAN_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld LARKSPAN_LLD_WORKS)
  if(LARKSPAN_LLD_WORKS)
    add_link_options(-fuse-ld=lld)
  else()
    message(STATUS "lld not found (Debian package lld): linking with the compiler's default linker")
  endif()
endif()
