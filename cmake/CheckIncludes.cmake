# The layer check: reads the quoted #include lines of the product's sources and fails when a file includes
# a header of a higher layer.
#
#   cmake -DROOT=<source root> -P CheckIncludes.cmake
#
# A folder's layer is its row in the table of Layers.cmake, lowest first; a file may include headers of
# its own layer and of lower ones. Folders are matched by the longest listed prefix, so a subfolder may
# sit in a layer of its own. A folder under GHAL3D/ or Gen6/ that the table does not list fails the
# check until it is given a row. Folders outside the table (tests, tools, bench) are not checked and
# not includable.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)

if(NOT ROOT)
  message(FATAL_ERROR "CheckIncludes: ROOT is not set")
endif()

set(failures "")
set(checked 0)
foreach(top kstd GHAL3D platform Gen6)
  if(NOT IS_DIRECTORY "${ROOT}/${top}")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/${top}/*.h" "${ROOT}/${top}/*.cpp")
  list(SORT sources)
  foreach(source IN LISTS sources)
    korva_layer_of("${source}" from)
    if(from EQUAL -1)
      string(REGEX MATCH "^[^/]+" root "${source}")
      if(root IN_LIST KORVA_LAYERED_ROOTS AND source MATCHES "/.*/")
        string(REGEX MATCH "^[^/]+/[^/]+" folder "${source}")
        list(APPEND failures "${source}: folder ${folder} has no row in the layer table")
      endif()
      continue()
    endif()
    list(GET KORVA_LAYERS ${from} fromName)
    file(STRINGS "${ROOT}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      korva_layer_of("${header}" to)
      if(to EQUAL -1)
        string(REGEX MATCH "^[^/]+" root "${header}")
        if(root IN_LIST KORVA_LAYERED_ROOTS)
          list(APPEND failures "${source}: #include \"${header}\": folder has no row in the layer table")
        endif()
        continue()
      endif()
      if(to GREATER from)
        list(GET KORVA_LAYERS ${to} toName)
        list(APPEND failures "${source}: #include \"${header}\": ${fromName} may not include ${toName}")
      endif()
    endforeach()
    math(EXPR checked "${checked} + 1")
  endforeach()
endforeach()

if(failures)
  list(LENGTH failures count)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${count} fault(s) against the layer order:\n  ${text}")
endif()
if(checked EQUAL 0)
  message(FATAL_ERROR "CheckIncludes: no sources under ${ROOT}")
endif()
message(STATUS "CheckIncludes: ${checked} files follow the layer order")
