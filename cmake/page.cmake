# The page is built by Vite into the build folder and packed into the executable by pack_page.
find_program(NPM_EXECUTABLE npm REQUIRED)

add_executable(pack_page tools/pack_page.cpp src/shell/page_media_type.cpp src/common/ascii.cpp)
target_include_directories(pack_page PRIVATE src)
target_link_libraries(pack_page PRIVATE PkgConfig::BROTLIENC)
# The packer runs at build time; it needs no sanitizer, and a sanitized one would be slow.
target_compile_options(pack_page PRIVATE -fno-sanitize=all)
target_link_options(pack_page PRIVATE -fno-sanitize=all)

# LARKSPAN_PREBUILT_PAGE names an already built page folder to pack instead of building ui/
# (useful while the page is being changed by someone else).
set(LARKSPAN_PREBUILT_PAGE "" CACHE PATH "Pack this built page folder instead of building ui/")
set(LARKSPAN_PAGE_DIR ${CMAKE_BINARY_DIR}/page)
file(GLOB_RECURSE LARKSPAN_PAGE_INPUTS CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/ui/src/*
  ${CMAKE_SOURCE_DIR}/ui/public/*)
list(FILTER LARKSPAN_PAGE_INPUTS EXCLUDE REGEX "\\.test\\.tsx?$|/src/test/")
list(APPEND LARKSPAN_PAGE_INPUTS
  ${CMAKE_SOURCE_DIR}/ui/index.html ${CMAKE_SOURCE_DIR}/ui/package.json
  ${CMAKE_SOURCE_DIR}/ui/vite.config.ts ${CMAKE_SOURCE_DIR}/ui/tsconfig.json)

# The page is built again when a back-end setting changes.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/backend_settings.txt
  CONTENT "${LARKSPAN_BACKEND_ORIGIN}\n${LARKSPAN_PUBLISHABLE_KEY}\n${LARKSPAN_RESET_ADDRESS}\n")

if(LARKSPAN_PREBUILT_PAGE)
  set(LARKSPAN_PAGE_DIR ${LARKSPAN_PREBUILT_PAGE})
else()
add_custom_command(
  OUTPUT ${LARKSPAN_PAGE_DIR}/index.html
  COMMAND ${CMAKE_COMMAND} -E env
    VITE_LARKSPAN_BACKEND_ORIGIN=${LARKSPAN_BACKEND_ORIGIN}
    VITE_LARKSPAN_PUBLISHABLE_KEY=${LARKSPAN_PUBLISHABLE_KEY}
    VITE_LARKSPAN_RESET_ADDRESS=${LARKSPAN_RESET_ADDRESS}
    ${NPM_EXECUTABLE} run --silent build -- --outDir ${LARKSPAN_PAGE_DIR} --emptyOutDir --logLevel warn
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/ui
  DEPENDS ${LARKSPAN_PAGE_INPUTS} ${CMAKE_BINARY_DIR}/generated/backend_settings.txt
  COMMENT "Building the page"
  VERBATIM)
endif()

set(LARKSPAN_WINDOW_ICON ${CMAKE_SOURCE_DIR}/resources/icons/larkspan-256.png)
if(NOT EXISTS ${LARKSPAN_WINDOW_ICON})
  set(LARKSPAN_WINDOW_ICON "")
endif()
set(LARKSPAN_PACKED_PAGE ${CMAKE_BINARY_DIR}/generated/packed_page.cpp)
add_custom_command(
  OUTPUT ${LARKSPAN_PACKED_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND pack_page ${LARKSPAN_PAGE_DIR} "${LARKSPAN_WINDOW_ICON}" ${LARKSPAN_PACKED_PAGE}
  DEPENDS pack_page ${LARKSPAN_PAGE_DIR}/index.html ${LARKSPAN_WINDOW_ICON}
  COMMENT "Packing the page"
  VERBATIM)
