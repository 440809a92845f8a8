# Included before project() when KORVA_I386 is set: checks that the 32-bit toolchain (g++-multilib
# and its 32-bit sanitizer and C++ libraries) builds and runs a sanitized C++ program. When it does
# not, KORVA_I386_MISSING is set and the caller configures only a skipped test that says so; with
# the environment variable KORVA_REQUIRE_I386 set (CI) a missing toolchain is an error instead.
set(KORVA_I386_MISSING OFF)
if(CMAKE_CXX_COMPILER)
  set(_cxx "${CMAKE_CXX_COMPILER}")
elseif(DEFINED ENV{CXX})
  set(_cxx "$ENV{CXX}")
else()
  find_program(_cxx NAMES c++ g++)
endif()
set(_dir ${CMAKE_BINARY_DIR}/i386-check)
file(MAKE_DIRECTORY ${_dir})
set(_why "")
if(NOT _cxx)
  set(_why "no C++ compiler found")
else()
  execute_process(COMMAND ${_cxx} -m32 -std=c++20 -fsanitize=address,undefined ${CMAKE_CURRENT_LIST_DIR}/I386Check.cpp
                          -o ${_dir}/check
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
  if(NOT _rc EQUAL 0)
    set(_why "${_cxx} -m32 cannot build a sanitized C++ program")
  else()
    execute_process(COMMAND ${_dir}/check RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
    if(NOT _rc EQUAL 0)
      set(_why "a 32-bit program does not run here")
    endif()
  endif()
endif()
if(_why)
  string(CONCAT _message "i386 toolchain missing (${_why}): the i386 build and tests are SKIPPED. "
                "Install g++-multilib (apt-get install g++-multilib) to run them.")
  if(DEFINED ENV{KORVA_REQUIRE_I386})
    message(FATAL_ERROR "${_message}\n${_out}")
  endif()
  message(WARNING "${_message}")
  set(KORVA_I386_MISSING ON)
endif()
