# The version (project() in CMakeLists.txt) and the app identifier, written once into the
# generated header common/app_version.h that the common layer hands to every layer above it.
set(LARKSPAN_APP_IDENTIFIER "app.larkspan.desktop")
set(LARKSPAN_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated/include)
configure_file(${CMAKE_SOURCE_DIR}/cmake/templates/app_version.h.in
               ${LARKSPAN_GENERATED_INCLUDE}/common/app_version.h @ONLY)
