# Writes NAME.gz and NAME.br beside every file of the site folder SITE whose
# compressed copies are missing or older than it.
#   cmake -DSITE=dir -DGZIP=gzip -DBROTLI=brotli -P precompress.cmake
file(GLOB files LIST_DIRECTORIES false ${SITE}/*)
list(FILTER files EXCLUDE REGEX "\\.(gz|br)$")
foreach(file ${files})
  if(NOT EXISTS ${file}.gz OR ${file} IS_NEWER_THAN ${file}.gz)
    execute_process(COMMAND ${GZIP} -9 -n -k -f ${file} COMMAND_ERROR_IS_FATAL ANY)
  endif()
  if(NOT EXISTS ${file}.br OR ${file} IS_NEWER_THAN ${file}.br)
    execute_process(COMMAND ${BROTLI} -q 11 -f -o ${file}.br ${file} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
