# Runs the link check over the planted libraries and requires it to fail, naming exactly the planted
# upward call.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${CHECK} ${NM} ${MANIFEST} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(text "${out}${err}")
if(NOT result EQUAL 1)
  message(FATAL_ERROR "the link check did not report the planted upward call (status ${result}):\n${text}")
endif()
set(expected
  "GHAL3D/hdl (planted_link_Lower) uses PlantedUpperService(int), defined in GHAL3D/state (planted_link_Upper), a higher layer"
  "1 symbol(s) against the layer order"
)
foreach(line IN LISTS expected)
  string(FIND "${text}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not reported: ${line}\nthe check said:\n${text}")
  endif()
endforeach()
# The calls that keep to the order, and the declared client interface, are not reported.
foreach(fine "PlantedLowestService" "PlantedClient::Lend")
  string(FIND "${text}" "${fine}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "reported a call that keeps to the order: ${fine}\n${text}")
  endif()
endforeach()
