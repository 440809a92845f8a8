# The layer check: reads the quoted #include lines of the product's sources and fails when a file includes
# a header of a higher layer.
#
#   cmake -DROOT=<source root> -P CheckIncludes.cmake
#
# A folder's layer is its row in the table below, lowest first; a file may include headers of its own
# layer and of lower ones. Folders are matched by the longest listed prefix, so a subfolder may sit in a
# layer of its own. A folder under GHAL3D/ or Gen6/ that the table does not list fails the check until it
# is given a row. Folders outside the table (tests, tools, bench) are not checked and not includable.
cmake_minimum_required(VERSION 3.25)

set(KORVA_LAYERS
  kstd
  GHAL3D/kpal
  GHAL3D/base
  GHAL3D/hdl
  GHAL3D/isa
  GHAL3D/shader
  GHAL3D/core
  GHAL3D/kernel
  GHAL3D/lir
  GHAL3D/decomposer
  GHAL3D/programs
  GHAL3D/state
  GHAL3D/clear
  platform
  Gen6
  platform/framework
)
# Roots whose every subfolder must be listed (their files stand in a layer only through the table).
set(KORVA_LAYERED_ROOTS GHAL3D Gen6)

if(NOT ROOT)
  message(FATAL_ERROR "CheckIncludes: ROOT is not set")
endif()

# Layer index of a project-relative path, or -1 when no row holds it.
function(korva_layer_of path out)
  set(best -1)
  set(bestLength 0)
  set(i 0)
  foreach(layer IN LISTS KORVA_LAYERS)
    string(LENGTH "${layer}/" n)
    string(SUBSTRING "${path}" 0 ${n} head)
    if(head STREQUAL "${layer}/" AND n GREATER bestLength)
      set(best ${i})
      set(bestLength ${n})
    endif()
    math(EXPR i "${i} + 1")
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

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
