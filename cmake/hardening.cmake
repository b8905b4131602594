# Hardening for every build: the program runs with raw-socket and network-admin rights.
# Position-independent executables (but see below), a stack protector, stack clash protection,
# control-flow protection, checked standard-library preconditions, a read-only relocation table
# bound at start-up, and checked buffer sizes in the C library.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
# But for the sanitizer build, whose programs are the tests and never ship: CTest starts the test
# program once per test, and a position-independent executable of that size first writes millions
# of relocated pointers at every start, a fresh page at a time (about 0.6 s of CPU per start, more
# than most tests take). Without them its start touches only the pages it uses.
if(LARKSPAN_SANITIZE)
  set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
endif()

add_compile_options(-fstack-protector-strong -D_GLIBCXX_ASSERTIONS)

# A stack that grows by more than a guard page at once is probed page by page (so that it cannot
# jump over the guard into another mapping), and indirect branches and returns are marked for the
# processor's control-flow checks (on x86; where the processor lacks them the marks are no-ops).
# Each only where the compiler takes it for both languages: clang has no -fcf-protection for
# every target, and neither flag exists on every architecture.
include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection)
  string(MAKE_C_IDENTIFIER "LARKSPAN_HAS${flag}" has_flag)
  check_c_compiler_flag(${flag} ${has_flag}_C)
  check_cxx_compiler_flag(${flag} ${has_flag}_CXX)
  if(${has_flag}_C AND ${has_flag}_CXX)
    add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:${flag}>)
  endif()
endforeach()
add_link_options(LINKER:-z,relro,-z,now)

# _FORTIFY_SOURCE needs optimisation (a Debug build has none), and under the sanitizers its
# checked copies of the string functions would hide accesses from AddressSanitizer, which
# checks them more strictly.
if(NOT LARKSPAN_SANITIZE AND NOT LARKSPAN_FUZZ)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
endif()
