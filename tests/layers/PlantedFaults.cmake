# Runs the layer check over the planted tree and requires it to fail, naming exactly the planted faults.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")
if(result EQUAL 0)
  message(FATAL_ERROR "the layer check passed a tree with upward includes:\n${text}")
endif()
set(expected
  "GHAL3D/hdl/Planted.h: #include \"GHAL3D/core/Context.h\": GHAL3D/hdl may not include GHAL3D/core"
  "kstd/Planted.h: #include \"Gen6/context/Context.h\": kstd may not include Gen6/context"
  "GHAL3D/core/Planted.cpp: #include \"platform/IOKit.h\": GHAL3D/core may not include platform"
  "Gen6/device/Planted.h: #include \"platform/framework/Framework.h\": Gen6/device may not include platform/framework"
  "Gen6/submission/Planted.h: #include \"Gen6/g575_texstate/TextureUnits.h\": Gen6/submission may not include Gen6/g575_texstate"
  "GHAL3D/unlisted/Planted.h: folder GHAL3D/unlisted has no row in the layer table"
  "Gen6/unlisted/Planted.h: folder Gen6/unlisted has no row in the layer table"
  "7 fault(s) against the layer order"
)
foreach(line IN LISTS expected)
  string(FIND "${text}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not reported: ${line}\nthe check said:\n${text}")
  endif()
endforeach()
# The includes that keep to the order are not reported.
foreach(fine "GHAL3D/base/Result.h" "GHAL3D/hdl/Planted.h" "kstd/Array.h" "Gen6/records/ContextRec.h")
  string(FIND "${text}" "#include \"${fine}\"" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "reported an include that keeps to the order: ${fine}\n${text}")
  endif()
endforeach()
