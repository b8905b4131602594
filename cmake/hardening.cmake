# Hardening for every build: the program runs with raw-socket and network-admin rights.
# Position-independent executables, a stack protector, checked standard-library preconditions,
# a read-only relocation table bound at start-up, and checked buffer sizes in the C library.
include(CheckPIESupported)
check_pie_supported()
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -D_GLIBCXX_ASSERTIONS)
add_link_options(LINKER:-z,relro,-z,now)

# _FORTIFY_SOURCE needs optimisation (a Debug build has none), and under the sanitizers its
# checked copies of the string functions would hide accesses from AddressSanitizer, which
# checks them more strictly.
if(NOT LARKSPAN_SANITIZE AND NOT LARKSPAN_FUZZ)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>")
endif()
