# cmake -DPROGRAM=path -DNAME=kestrix -DVERSION=1.0.0 -DOUT_DIR=dir -P KxPackageDocs.cmake
# Writes <NAME>-help.txt (the program's --help, without log lines) and the
# package's changelog.gz (gzip -9n, as Debian wants it).
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help failed: ${rc}")
endif()
# Marlowen logs its start-up line before the help.
string(REGEX REPLACE "[^\n]*  INFO     [^\n]*\n" "" help "${help}")
file(WRITE ${OUT_DIR}/${NAME}-help.txt "${help}")

string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${OUT_DIR}/changelog
  "${NAME} (${VERSION}) unstable; urgency=medium\n\n"
  "  * Packaged with CPack: program, --help text, default configuration,\n"
  "    systemd unit.\n\n"
  " -- Kestrix developers <kestrix-dev@example.org>  ${date}\n")
execute_process(COMMAND gzip -9nf ${OUT_DIR}/changelog RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip of the changelog failed")
endif()
