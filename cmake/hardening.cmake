# Hardening for every build: the program runs with raw-socket and network-admin rights.
# Position-independent executables (but see below), a stack protector, checked standard-library preconditions,
# a read-only relocation table bound at start-up, and checked buffer sizes in the C library.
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
add_link_options(LINKER:-z,relro,-z,now)

# _FORTIFY_SOURCE needs optimisation (a Debug build has none), and under the sanitizers its
# checked copies of the string functions would hide accesses from AddressSanitizer, which
# checks them more strictly.
if(NOT LARKSPAN_SANITIZE AND NOT LARKSPAN_FUZZ)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
endif()
