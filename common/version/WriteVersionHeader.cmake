# cmake -DSOURCE_DIR=... -DPROJECT_VERSION=... -DINPUT=... -DOUTPUT=... -P WriteVersionHeader.cmake
# The git description is taken only when SOURCE_DIR is the top of a checkout:
# a tarball unpacked inside some other repository must not borrow its history.
set(KX_GIT_DESCRIPTION "")
find_program(GIT_PROGRAM git)
if(GIT_PROGRAM)
  execute_process(COMMAND ${GIT_PROGRAM} rev-parse --show-toplevel
    WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE top RESULT_VARIABLE rc
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(rc EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  if(rc EQUAL 0 AND top STREQUAL source)
    execute_process(COMMAND ${GIT_PROGRAM} describe --always --dirty
      WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE describe RESULT_VARIABLE rc
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0)
      set(KX_GIT_DESCRIPTION "${describe}")
    endif()
  endif()
endif()
configure_file(${INPUT} ${OUTPUT} @ONLY)
