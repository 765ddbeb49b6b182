# What the companions need, found once for all of them (prepare/, view/, path/):
#
#   TWEENFAB_CLI11_MISSING   "CLI11 (libcli11-dev)" when CLI11 is not found, else empty
#   TWEENFAB_EIGEN_MISSING   "Eigen (libeigen3-dev)" when Eigen is not found (target Eigen3::Eigen), else empty
#   TWEENFAB_GEMMI_MISSING   the list of gemmi's own needs not found (gemmi, the PEGTL, zlib), else empty
#   TWEENFAB_GEMMI_UNUSABLE  when gemmi is found but cannot be used here, the reason, else empty
#   tweenfab_use_gemmi(target)  gives a target gemmi's headers (as system headers, so that their
#                               warnings never stop a build with warnings as errors), zlib and, from
#                               gemmi 0.6 on, its compiled library
#
# gemmi's headers (Debian gemmi-dev: header-only in the 0.5 series) need the PEGTL (tao-pegtl-dev) and
# zlib (zlib1g-dev); CLI11 is libcli11-dev. A companion without what it needs is left out, saying so.

include_guard(GLOBAL)

find_package(CLI11 CONFIG QUIET)
set(TWEENFAB_CLI11_MISSING)
if(NOT CLI11_FOUND)
  set(TWEENFAB_CLI11_MISSING "CLI11 (libcli11-dev)")
endif()

find_package(Eigen3 3.3 CONFIG QUIET)
set(TWEENFAB_EIGEN_MISSING)
if(NOT TARGET Eigen3::Eigen)
  set(TWEENFAB_EIGEN_MISSING "Eigen (libeigen3-dev)")
endif()

find_path(TWEENFAB_GEMMI_INCLUDE_DIR gemmi/mmread.hpp)
find_path(TWEENFAB_PEGTL_INCLUDE_DIR tao/pegtl.hpp)
find_package(ZLIB QUIET)

set(TWEENFAB_GEMMI_MISSING)
if(NOT TWEENFAB_GEMMI_INCLUDE_DIR)
  list(APPEND TWEENFAB_GEMMI_MISSING "gemmi (gemmi-dev)")
endif()
if(NOT TWEENFAB_PEGTL_INCLUDE_DIR)
  list(APPEND TWEENFAB_GEMMI_MISSING "the PEGTL (tao-pegtl-dev)")
endif()
if(NOT ZLIB_FOUND)
  list(APPEND TWEENFAB_GEMMI_MISSING "zlib (zlib1g-dev)")
endif()

set(TWEENFAB_GEMMI_UNUSABLE)
set(TWEENFAB_GEMMI_LIBRARY)
if(NOT TWEENFAB_GEMMI_MISSING)
  # gemmi after 0.5 moved its readers into a compiled library of its own, with a CMake package.
  file(STRINGS ${TWEENFAB_GEMMI_INCLUDE_DIR}/gemmi/version.hpp tweenfab_gemmi_version_line
       REGEX "#define GEMMI_VERSION \"")
  string(REGEX REPLACE ".*\"([0-9.]+).*" "\\1" TWEENFAB_GEMMI_VERSION "${tweenfab_gemmi_version_line}")
  if(TWEENFAB_GEMMI_VERSION VERSION_GREATER_EQUAL 0.6)
    find_package(gemmi CONFIG QUIET)
    if(TARGET gemmi::gemmi_cpp)
      set(TWEENFAB_GEMMI_LIBRARY gemmi::gemmi_cpp)
    else()
      set(TWEENFAB_GEMMI_UNUSABLE "gemmi ${TWEENFAB_GEMMI_VERSION} needs its library gemmi_cpp and CMake package, not found")
    endif()
  endif()
  # Some compilers cannot build gemmi's headers in C++20 (clang 14 with gemmi 0.5: a vector of a type
  # not yet complete); the companions that need it are then left out rather than stopping the build.
  if(NOT TWEENFAB_GEMMI_UNUSABLE)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_INCLUDES ${TWEENFAB_GEMMI_INCLUDE_DIR} ${TWEENFAB_PEGTL_INCLUDE_DIR})
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles("#include <gemmi/mmread.hpp>\nint main() { gemmi::Structure s; return 0; }"
                              TWEENFAB_GEMMI_HEADERS_COMPILE)
    unset(CMAKE_REQUIRED_INCLUDES)
    unset(CMAKE_REQUIRED_QUIET)
    if(NOT TWEENFAB_GEMMI_HEADERS_COMPILE)
      set(TWEENFAB_GEMMI_UNUSABLE "gemmi's headers do not compile with ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION} in C++20")
    endif()
  endif()
endif()

function(tweenfab_use_gemmi target)
  target_include_directories(${target} SYSTEM PUBLIC ${TWEENFAB_GEMMI_INCLUDE_DIR} ${TWEENFAB_PEGTL_INCLUDE_DIR})
  target_link_libraries(${target} PUBLIC ZLIB::ZLIB ${TWEENFAB_GEMMI_LIBRARY})
  # Debian's gemmi leaves out its bundled copy of stb_sprintf and then warns (an error under -Werror)
  # and looks for libstb-dev's; the selection code only formats a few numbers with it, so the C
  # library's snprintf, which gemmi offers in its place, does.
  target_compile_definitions(${target} PUBLIC USE_STD_SNPRINTF)
endfunction()

# Leaves the calling CMakeLists.txt with one status line when PROGRAM cannot be built here: NEEDS are
# what was not found (empty when all was), joined by JOINER; with USES_GEMMI, also when gemmi was found
# but cannot be used. A macro, so that its return() is the caller's.
macro(tweenfab_companion_needs program joiner)
  cmake_parse_arguments(_tweenfab_needs "USES_GEMMI" "" "NEEDS" ${ARGN})
  if(_tweenfab_needs_NEEDS)
    list(JOIN _tweenfab_needs_NEEDS "${joiner}" _tweenfab_needs_text)
    message(STATUS "${program} is not built: ${_tweenfab_needs_text} not found; scripts/install-deps installs them")
    return()
  endif()
  if(_tweenfab_needs_USES_GEMMI AND TWEENFAB_GEMMI_UNUSABLE)
    message(STATUS "${program} is not built: ${TWEENFAB_GEMMI_UNUSABLE}")
    return()
  endif()
endmacro()
