# Makes an empty BIFF8 workbook: LibreOffice converts an empty CSV with its "MS Excel 97"
# filter, in a private profile inside WORK_DIR so that nobody's own settings are touched.
# Arguments: SOFFICE, WORK_DIR, OUTPUT.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/profile ${WORK_DIR}/cache ${WORK_DIR}/tmp ${WORK_DIR}/out)
file(WRITE ${WORK_DIR}/1.csv "")
string(REPLACE " " "%20" profile_url "file://${WORK_DIR}/profile")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env XDG_CACHE_HOME=${WORK_DIR}/cache TMPDIR=${WORK_DIR}/tmp
          XDG_CONFIG_HOME=${WORK_DIR}/profile
          ${SOFFICE} --headless --invisible --norestore --nologo --nolockcheck
          -env:UserInstallation=${profile_url}
          --convert-to "xls:MS Excel 97" --outdir ${WORK_DIR}/out ${WORK_DIR}/1.csv
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  TIMEOUT 300)
set(made ${WORK_DIR}/out/1.xls)
if(NOT result EQUAL 0 OR NOT EXISTS ${made})
  message(FATAL_ERROR "LibreOffice could not make the workbook (${result}): ${output}")
endif()
# A BIFF8 workbook is an OLE compound file.
file(READ ${made} signature LIMIT 8 HEX)
if(NOT signature STREQUAL "d0cf11e0a1b11ae1")
  message(FATAL_ERROR "LibreOffice made ${made}, but it is not an OLE compound file")
endif()
get_filename_component(output_dir ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${output_dir})
file(COPY_FILE ${made} ${OUTPUT})
file(REMOVE_RECURSE ${WORK_DIR})
