# Validates the AppStream metainfo FILE with APPSTREAMCLI, offline. The project has no homepage,
# so the warning that one is missing (given by AppStream 1.0 and later) is taken as information;
# any other warning or error fails. An AppStream that does not know that warning cannot give it,
# and validates the file as it is.
execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --override=url-homepage-missing=info ${FILE}
                RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
if(NOT _rc EQUAL 0)
  execute_process(COMMAND ${APPSTREAMCLI} validate --no-net ${FILE}
                  RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
endif()
message("${_out}")
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "${FILE} does not validate")
endif()
