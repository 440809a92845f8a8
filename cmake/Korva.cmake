# Build helpers shared by every folder.
#
# korva_library(NAME [DIR dir] [RECURSE] [DEPS targets...])
#   One library target per folder. The sources are the .cpp files of the folder
#   (and, with RECURSE, of its subfolders); a folder that has only headers yet
#   builds an INTERFACE library so that dependents link it the same way.
function(korva_library name)
  cmake_parse_arguments(A "RECURSE" "DIR" "DEPS" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(A_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
    korva_layered_library(${name})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# korva_layered_library(NAME)
#   Lists the library for the link check (tests/layers), which places it in the layer of its folder.
function(korva_layered_library name)
  set_property(GLOBAL APPEND PROPERTY KORVA_LAYERED_LIBRARIES ${name})
endfunction()

# korva_test_suite(NAME [LIBS targets...] [LABELS labels...] [TIMEOUT seconds] [COST weight])
#   One GoogleTest executable from the .cpp files of the calling folder,
#   registered with CTest test by test (with the CTest labels, timeout and cost given), linked
#   with the tests' build of the allocation entry points (see kstd/CMakeLists.txt).
function(korva_test_suite name)
  cmake_parse_arguments(A "" "TIMEOUT;COST" "LIBS;LABELS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES KORVA_TEST_ALLOCATOR ON)
  set(props)
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  if(A_TIMEOUT)
    list(APPEND props TIMEOUT ${A_TIMEOUT})
  endif()
  # A suite of long tests starts first, so that a parallel run does not end waiting on them.
  if(A_COST)
    list(APPEND props COST ${A_COST})
  endif()
  if(props)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# Adds every immediate subfolder of the calling folder that has a CMakeLists.txt.
macro(korva_add_subfolders)
  file(GLOB _korva_children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _korva_children)
  foreach(_c ${_korva_children})
    if(IS_DIRECTORY ${_c} AND EXISTS ${_c}/CMakeLists.txt)
      add_subdirectory(${_c})
    endif()
  endforeach()
endmacro()

# korva_fuzz_target(NAME CORPUS dir SOURCES files... [LIBS targets...] [DEFINES defs...] [MAX_LEN bytes]
#                   [OPTIONS libFuzzer options...])
#   A libFuzzer target (clang only) over ASan and UBSan, part of korva-fuzz-targets, registered
#   with CTest as a short run from its corpus, and listed for .ci/fuzz in <build>/fuzz-targets.txt.
#   New inputs go to a scratch folder of the build tree, never into the corpus. MAX_LEN (default
#   512) bounds the inputs, for targets whose records are longer. OPTIONS go to every run of the
#   target (no spaces inside one option).
function(korva_fuzz_target name)
  cmake_parse_arguments(A "" "CORPUS;MAX_LEN" "SOURCES;LIBS;DEFINES;OPTIONS" ${ARGN})
  if(NOT A_MAX_LEN)
    set(A_MAX_LEN 512)
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  if(NOT TARGET korva-fuzz-targets)
    add_custom_target(korva-fuzz-targets)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE ${A_DEFINES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  add_dependencies(korva-fuzz-targets ${name})
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/fuzz-scratch-${name})
  file(MAKE_DIRECTORY ${scratch})
  add_test(NAME ${name} COMMAND ${name} -runs=5000 -max_len=${A_MAX_LEN} -seed=1 ${A_OPTIONS}
                                -artifact_prefix=${scratch}/ ${scratch} ${A_CORPUS})
  list(JOIN A_OPTIONS " " options)
  set_property(GLOBAL APPEND PROPERTY KORVA_FUZZ_MANIFEST "$<TARGET_FILE:${name}> ${A_CORPUS} ${A_MAX_LEN} ${options}")
endfunction()

# Writes <build>/fuzz-targets.txt: one "executable corpus max_len [options...]" line per fuzz target.
function(korva_write_fuzz_manifest)
  get_property(lines GLOBAL PROPERTY KORVA_FUZZ_MANIFEST)
  list(JOIN lines "\n" content)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${content}\n")
endfunction()
