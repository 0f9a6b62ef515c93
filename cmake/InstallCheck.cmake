# Run by the install_programs test: installs the build tree BUILD_DIR under the scratch PREFIX and
# checks that every file of EXPECT (paths relative to the prefix) is there and executable, and
# that every file of FILES is there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${_rc}):\n${_out}")
endif()
foreach(_f ${EXPECT})
  if(NOT EXISTS ${PREFIX}/${_f} OR IS_DIRECTORY ${PREFIX}/${_f})
    message(FATAL_ERROR "not installed: ${_f}\n${_out}")
  endif()
  execute_process(COMMAND test -x ${PREFIX}/${_f} RESULT_VARIABLE _x)
  if(NOT _x EQUAL 0)
    message(FATAL_ERROR "installed but not executable: ${_f}")
  endif()
endforeach()
foreach(_f ${FILES})
  if(NOT EXISTS ${PREFIX}/${_f} OR IS_DIRECTORY ${PREFIX}/${_f})
    message(FATAL_ERROR "not installed: ${_f}\n${_out}")
  endif()
endforeach()
message(STATUS "installed under ${PREFIX}: ${EXPECT} ${FILES}")
