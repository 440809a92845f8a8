# The layer table of the product's folders, lowest first, read by the include check (CheckIncludes.cmake)
# and by the link check (tests/layers). A folder may use its own layer and lower ones; folders are
# matched by the longest listed prefix, so a subfolder may sit in a layer of its own.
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
  Gen6/records
  Gen6/device
  Gen6/context
  Gen6/submission
  Gen6/buffers
  Gen6/ghal
  Gen6/g575_shader
  Gen6/g575_state
  Gen6/g575_texstate
  Gen6/statistics
  Gen6/wiring
  platform/framework
)
# Roots whose every subfolder must be listed (their files stand in a layer only through the table).
set(KORVA_LAYERED_ROOTS GHAL3D Gen6)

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

