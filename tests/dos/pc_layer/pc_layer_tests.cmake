# The DOS edition's pc.h checked call by call on DOSBox (PCTEST.EXE, built
# with the DOS edition in src/dos).
if(TARGET dos)
  add_test(NAME DosPcLayer.EveryCallOnDosbox
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/pc_layer/pc_layer_dosbox.sh ${TARVEK_DOS_PCTEST})
  set_tests_properties(DosPcLayer.EveryCallOnDosbox PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
endif()
