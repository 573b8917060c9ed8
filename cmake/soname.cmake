# libcurl and libgit2 are opened at run time by their soname (see
# apps/cli/shared_library.h), so the program links neither; the soname is read
# from the library the build found, as the linker would have recorded it.

# Sets `out` to the SONAME recorded in the shared object `library`, or to
# `fallback` when it cannot be read.
function(vireloom_soname out library fallback)
  set(soname "")
  if(library AND EXISTS "${library}" AND CMAKE_OBJDUMP)
    execute_process(COMMAND "${CMAKE_OBJDUMP}" -p "${library}"
      OUTPUT_VARIABLE dump ERROR_QUIET RESULT_VARIABLE failed)
    # "  SONAME               libcurl.so.4"
    if(NOT failed AND dump MATCHES "\n[ \t]*SONAME[ \t]+([^ \t\r\n]+)")
      set(soname "${CMAKE_MATCH_1}")
    endif()
  endif()
  if(NOT soname AND library AND EXISTS "${library}" AND CMAKE_READELF)
    execute_process(COMMAND "${CMAKE_READELF}" -d "${library}"
      OUTPUT_VARIABLE dump ERROR_QUIET RESULT_VARIABLE failed)
    # "0x000000000000000e (SONAME)  Library soname: [libcurl.so.4]"
    if(NOT failed AND dump MATCHES "Library soname: \\[([^]]+)\\]")
      set(soname "${CMAKE_MATCH_1}")
    endif()
  endif()
  if(NOT soname)
    set(soname "${fallback}")
    message(STATUS "No soname read from '${library}'; using ${soname}")
  else()
    message(STATUS "Soname of ${library}: ${soname}")
  endif()
  set(${out} "${soname}" PARENT_SCOPE)
endfunction()

# The first shared object among `candidates` (link items, targets or paths).
function(vireloom_first_shared_object out)
  set(found "")
  foreach(item IN LISTS ARGN)
    if(NOT found)
      if(TARGET "${item}")
        get_target_property(location "${item}" LOCATION)
        if(location)
          set(item "${location}")
        endif()
      endif()
      if(item MATCHES "\\.so(\\.[0-9.]+)?$" AND EXISTS "${item}")
        set(found "${item}")
      endif()
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

vireloom_first_shared_object(curl_library CURL::libcurl ${CURL_LIBRARIES} ${CURL_LIBRARY})
vireloom_soname(VIRELOOM_CURL_SONAME "${curl_library}" "libcurl.so.4")

# libgit2 1.x changes its soname with every minor version.
string(REGEX MATCH "^[0-9]+\\.[0-9]+" libgit2_major_minor "${LIBGIT2_VERSION}")
vireloom_first_shared_object(git2_library ${LIBGIT2_LINK_LIBRARIES})
vireloom_soname(VIRELOOM_GIT2_SONAME "${git2_library}" "libgit2.so.${libgit2_major_minor}")

# Their headers (types, constants, function declarations) without their code.
add_library(vireloom_curl_headers INTERFACE)
target_include_directories(vireloom_curl_headers INTERFACE
  $<TARGET_PROPERTY:CURL::libcurl,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(vireloom_curl_headers INTERFACE
  VIRELOOM_CURL_SONAME="${VIRELOOM_CURL_SONAME}")

add_library(vireloom_git2_headers INTERFACE)
target_include_directories(vireloom_git2_headers INTERFACE ${LIBGIT2_INCLUDE_DIRS})
target_compile_options(vireloom_git2_headers INTERFACE ${LIBGIT2_CFLAGS_OTHER})
target_compile_definitions(vireloom_git2_headers INTERFACE
  VIRELOOM_GIT2_SONAME="${VIRELOOM_GIT2_SONAME}")

# glibc has dlopen in libc itself since 2.34; older ones need libdl.
include(CheckSymbolExists)
check_symbol_exists(dlopen dlfcn.h VIRELOOM_DLOPEN_IN_LIBC)
add_library(vireloom_dlopen INTERFACE)
if(NOT VIRELOOM_DLOPEN_IN_LIBC)
  target_link_libraries(vireloom_dlopen INTERFACE ${CMAKE_DL_LIBS})
endif()
