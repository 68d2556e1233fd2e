# Preprocesses a file holding one line, #include "HEADER", with the include
# paths of one layer's library, and checks that the header is reached when
# EXPECT is REACHED and is not found when EXPECT is OUT_OF_REACH.
#
#   cmake -DCOMPILER=c++ -DINCLUDES="dir|dir" -DHEADER=console/screen.h
#         -DEXPECT=OUT_OF_REACH -DPROBE=file.cpp -P layering_probe.cmake
string(REPLACE "|" ";" include_dirs "${INCLUDES}")
set(flags)
foreach(dir IN LISTS include_dirs)
  list(APPEND flags "-I${dir}")
endforeach()
file(WRITE "${PROBE}" "#include \"${HEADER}\"\n")
execute_process(COMMAND ${COMPILER} -std=c++20 -E ${flags} "${PROBE}"
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(EXPECT STREQUAL "REACHED")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${HEADER} should be in reach with ${INCLUDES}, but:\n${errors}")
  endif()
elseif(EXPECT STREQUAL "OUT_OF_REACH")
  if(status EQUAL 0)
    message(FATAL_ERROR "${HEADER} is in reach with ${INCLUDES}, which the layering forbids")
  endif()
  if(NOT errors MATCHES "No such file|file not found")
    message(FATAL_ERROR "${HEADER} failed otherwise than by not being found:\n${errors}")
  endif()
else()
  message(FATAL_ERROR "EXPECT must be REACHED or OUT_OF_REACH, not '${EXPECT}'")
endif()
