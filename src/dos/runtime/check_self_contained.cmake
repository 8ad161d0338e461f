# Links the 16-bit runtime's objects into one and fails when it still refers
# to a symbol that none of them defines. The LEAVES must refer to nothing at
# all: they implement memcpy, memset and the 64-bit helpers, and a call the
# compiler made of one of their loops or divisions would call itself.
string(REPLACE "," ";" objects "${OBJECTS}")
string(REPLACE "," ";" leaves "${LEAVES}")
find_program(LD NAMES ld ld.lld REQUIRED)
find_program(NM NAMES nm llvm-nm REQUIRED)

function(undefined_symbols object out)
  execute_process(COMMAND ${NM} -u ${object} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${object}")
  endif()
  string(STRIP "${undefined}" undefined)
  set(${out} "${undefined}" PARENT_SCOPE)
endfunction()

foreach(leaf ${leaves})
  undefined_symbols(${leaf} undefined)
  if(NOT undefined STREQUAL "")
    message(FATAL_ERROR "${leaf} must call nothing, but refers to:\n${undefined}")
  endif()
endforeach()
execute_process(COMMAND ${LD} -m elf_i386 -r -o ${OUT} ${objects} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "linking the 16-bit runtime failed")
endif()
undefined_symbols(${OUT} undefined)
if(NOT undefined STREQUAL "")
  message(FATAL_ERROR "the 16-bit runtime refers to symbols it does not define:\n${undefined}")
endif()
file(TOUCH ${STAMP})
