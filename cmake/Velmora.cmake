# velmora_engine_code(<target>): the target is the engine's own code. Under the sanitizers
# it is optimized lightly: unoptimized instrumented code took almost twice the suite's
# processor time; the tests stay unoptimized, which keeps them quick to compile.
function(velmora_engine_code target)
  if(VELMORA_SANITIZE OR VELMORA_TSAN)
    target_compile_options(${target} PRIVATE ${VELMORA_SANITIZED_ENGINE_FLAGS})
  endif()
  # VELMORA_PCH: the engine's sources share one precompiled header of the standard and
  # engine headers most of them include (Engine/Common/EnginePrecompiled.h). _REENTRANT,
  # which SDL's flags bring to some libraries, is given to all, so that the header matches.
  if(VELMORA_PCH)
    target_compile_definitions(${target} PRIVATE _REENTRANT)
    if(target STREQUAL "velmora_engine_pch")
      target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/Engine/Common/EnginePrecompiled.h)
      if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
      endif()
    else()
      target_precompile_headers(${target} REUSE_FROM velmora_engine_pch)
    endif()
  endif()
endfunction()
# The engine's precompiled header is made by a target of its own, compiled as the
# engine's libraries are.
function(velmora_engine_pch)
  if(VELMORA_PCH)
    add_library(velmora_engine_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/EnginePrecompiled.cpp)
    velmora_engine_code(velmora_engine_pch)
  endif()
endfunction()

# velmora_library(<target> <folder> [RECURSE] [DEPS <targets>...])
# One library per source folder: every .cpp directly inside <folder> is compiled
# (sub-folders that are libraries of their own are not swept in; with RECURSE, as for a
# plug-in, every sub-folder belongs to it). A folder with no sources yet becomes an
# interface target so that dependants link it all the same. A folder that calls a system
# library says so in its own Libraries.cmake, which links ${LIBRARY_TARGET} to it.
function(velmora_library target folder)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS;SYSTEM" ${ARGN})
  if(ARG_RECURSE)
    set(glob GLOB_RECURSE)
  else()
    set(glob GLOB)
  endif()
  file(${glob} sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${folder}/*.cpp
       ${PROJECT_SOURCE_DIR}/${folder}/*.c)
  # A folder's main.cpp is the entry of its program, never part of its library.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS} ${ARG_SYSTEM} Threads::Threads)
    velmora_unity(${target})
    velmora_engine_code(${target})
  else()
    # An empty folder names no engine library of its own: a static library that depends on
    # it must not reach the engine group through it (CMake sees that as a cycle), and
    # velmora_engine links every library anyway.
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_SYSTEM} Threads::Threads)
  endif()
  if(sources AND EXISTS ${PROJECT_SOURCE_DIR}/${folder}/Libraries.cmake)
    set(LIBRARY_TARGET ${target})
    include(${PROJECT_SOURCE_DIR}/${folder}/Libraries.cmake)
    # The shared engine (below) links these system libraries from another folder.
    get_target_property(deps ${target} INTERFACE_LINK_LIBRARIES)
    foreach(d ${deps})
      if(TARGET ${d} AND NOT d STREQUAL "Threads::Threads")
        get_target_property(imported ${d} IMPORTED)
        get_target_property(global ${d} IMPORTED_GLOBAL)
        if(imported AND NOT global)
          set_target_properties(${d} PROPERTIES IMPORTED_GLOBAL TRUE)
        endif()
      endif()
    endforeach()
  endif()
  set_property(GLOBAL APPEND PROPERTY VELMORA_LIBRARIES ${target})
endfunction()

# velmora_engine: every engine and application library, linked as one group so that
# the object model's mutual references (services <-> collections <-> platform) resolve
# whatever order the linker meets them in.
function(velmora_make_engine_target)
  get_property(libs GLOBAL PROPERTY VELMORA_LIBRARIES)
  set(static_libs)
  foreach(l ${libs})
    get_target_property(t ${l} TYPE)
    if(t STREQUAL "STATIC_LIBRARY")
      list(APPEND static_libs ${l})
    endif()
  endforeach()
  add_library(velmora_engine INTERFACE)
  if(static_libs)
    string(REPLACE ";" "," group "${static_libs}")
    target_link_libraries(velmora_engine INTERFACE "$<LINK_GROUP:RESCAN,${group}>")
  endif()
  target_link_libraries(velmora_engine INTERFACE ${libs} Threads::Threads)

  # velmora_engine_shared: the same libraries as one shared object, which the many test,
  # benchmark and fuzz-replay programs link instead of a whole static copy of the engine
  # each (tens of megabytes apiece under the sanitizers, and a long link for every one).
  # The system libraries the engine's folders link travel with it.
  if(static_libs)
    add_library(velmora_engine_shared SHARED ${PROJECT_SOURCE_DIR}/cmake/EngineShared.cpp)
    set(whole)
    set(system)
    foreach(l ${static_libs})
      list(APPEND whole $<TARGET_FILE:${l}>)
      get_target_property(deps ${l} INTERFACE_LINK_LIBRARIES)
      foreach(d ${deps})
        if(d AND NOT d IN_LIST libs AND NOT d MATCHES "velmora_")
          list(APPEND system ${d})
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES system)
    target_link_options(velmora_engine_shared PRIVATE -Wl,--whole-archive ${whole} -Wl,--no-whole-archive)
    target_link_libraries(velmora_engine_shared PRIVATE velmora_engine PUBLIC ${system} Threads::Threads)
    add_dependencies(velmora_engine_shared ${static_libs})
  endif()
endfunction()

# Unity builds (VELMORA_UNITY, for the test script's throwaway builds): the C++ sources of
# a target are compiled in batches of up to VELMORA_UNITY_BATCH, one generated file per
# batch that includes them, so that the headers they share are parsed once per batch
# rather than once per source. The batch files include the sources by their path from the
# repository root (found through its include folder), never by an absolute path, so that
# ccache shares their objects between clones as it does the plain ones.
# cmake/unity_batches.py makes the batches; cmake/unity_skip.txt lists what must stay apart.
option(VELMORA_UNITY "Compile the C++ sources of each target in batches (unity build)" OFF)
set(VELMORA_UNITY_BATCH 8 CACHE STRING "Sources per unity batch")
if(VELMORA_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # A source's own anonymous-namespace types look like a header's to GCC once included.
  add_compile_options(-Wno-subobject-linkage)
endif()

# Notes a target's C++ sources for the batches (made by velmora_unity_finish).
function(velmora_unity target)
  if(NOT VELMORA_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(src ${sources})
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${src})
      set(src ${source_dir}/${src})
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    if(NOT rel MATCHES "^\\.\\.")
      set_property(GLOBAL APPEND_STRING PROPERTY VELMORA_UNITY_LIST "${target}\t${rel}\n")
    endif()
  endforeach()
endfunction()

# Writes the batch files of every target noted and compiles them in place of their sources.
function(velmora_unity_finish)
  if(NOT VELMORA_UNITY)
    return()
  endif()
  get_property(list GLOBAL PROPERTY VELMORA_UNITY_LIST)
  set(list_file ${PROJECT_BINARY_DIR}/unity/sources.txt)
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${list}" @ONLY)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/cmake/unity_batches.py ${PROJECT_SOURCE_DIR}/cmake/unity_skip.txt)
  execute_process(COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/cmake/unity_batches.py ${list_file}
                          ${PROJECT_BINARY_DIR}/unity ${VELMORA_UNITY_BATCH} ${PROJECT_SOURCE_DIR}/cmake/unity_skip.txt
                  OUTPUT_VARIABLE placed RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake/unity_batches.py failed")
  endif()
  string(REPLACE "\n" ";" placed "${placed}")
  set(added)
  foreach(line ${placed})
    if(NOT line)
      continue()
    endif()
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields 0 target)
    list(GET fields 1 batch)
    list(GET fields 2 rel)
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${rel} TARGET_DIRECTORY ${target}
                                PROPERTIES HEADER_FILE_ONLY ON)
    if(NOT "${target}|${batch}" IN_LIST added)
      target_sources(${target} PRIVATE ${batch})
      list(APPEND added "${target}|${batch}")
    endif()
  endforeach()
endfunction()
