# The fuzzing configuration (LARKSPAN_FUZZ=ON, clang): every library is built with libFuzzer's
# coverage instrumentation under AddressSanitizer and UndefinedBehaviorSanitizer; the targets
# themselves are in tests/fuzz.
if(LARKSPAN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LARKSPAN_FUZZ needs clang (for example -DCMAKE_CXX_COMPILER=clang++-16)")
  endif()
  if(LARKSPAN_WINDOW)
    message(FATAL_ERROR "LARKSPAN_FUZZ builds no window: add -DLARKSPAN_WINDOW=OFF")
  endif()
  # GCC 12's <expected> is there only for compilers that announce C++20 concepts in full;
  # clang 16 has what it uses (conditionally trivial special members) but does not announce it.
  add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
