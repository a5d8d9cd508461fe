# cmake -DPROGRAM=FILE -DNAME=NAME -DSECTION=N -DSUMMARY=TEXT -DVERSION=V -DOUT=PAGE.gz -P ManPage.cmake: the
# program's manual page, its --help text under NAME and DESCRIPTION, compressed as Debian wants it.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${PROGRAM} --help OUTPUT_VARIABLE help
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR help STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} --help failed (${status})")
endif()
# As roff text: backslashes escaped, no line taken for a request, minus signs as such.
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(TOUPPER "${NAME}" title)
file(WRITE ${OUT}.tmp ".TH ${title} ${SECTION} \"\" \"qta ${VERSION}\" \"QTA TALVORA\"
.SH NAME
${NAME} \\- ${SUMMARY}
.SH DESCRIPTION
.nf
${help}.fi
.SH SEE ALSO
/usr/share/doc/qta\\-talvora/administration.md
")
execute_process(COMMAND gzip -9nc ${OUT}.tmp OUTPUT_FILE ${OUT} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${OUT}.tmp)
