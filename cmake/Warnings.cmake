# Our own code builds with -Wall -Wextra. Warnings stop the build only when LUMI_WERROR is on (the
# test command turns it on); a user's build with another compiler or flags is not broken by a
# warning that compiler adds.
option(LUMI_WERROR "Treat compiler warnings as errors" OFF)

function(lumi_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  # GCC 12 at -O3 (Release) reports std::string concatenations and insertions inside libstdc++'s
  # char_traits.h as overlapping copies (-Wrestrict), a known false positive of that release (GCC
  # bug 105329, still in 12.3): there the warning is off, so the build's output shows only warnings
  # worth reading. Other build types (the test command's -O2) and other compilers keep it.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
     AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
  endif()
  if(LUMI_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# A static library from every .cpp in a folder (non-recursive), with warnings on.
function(lumi_layer_library name dir)
  file(GLOB _srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT _srcs)
    # A layer with no sources yet still links as an (empty) archive.
    set(_empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${_empty} "namespace { [[maybe_unused]] int lumi_empty_layer = 0; }\n")
    set(_srcs ${_empty})
  endif()
  add_library(${name} STATIC ${_srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  lumi_warnings(${name})
endfunction()
