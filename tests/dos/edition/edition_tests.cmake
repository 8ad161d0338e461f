# The DOS edition's pc.h checked call by call on DOSBox (PCTEST.EXE, built
# with the DOS edition in src/dos), SETUP.EXE typed at on DOSBox and held
# against tvk-setup, and the edition's code held to the 386 and 387.
if(TARGET dos)
  add_test(NAME DosPcLayer.EveryCallOnDosbox
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/edition/pctest_dosbox.sh ${TARVEK_DOS_PCTEST})
  set_tests_properties(DosPcLayer.EveryCallOnDosbox PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77)
  add_test(NAME DosSetup.AsksRefusesAndWritesWhatTvkSetupWrites
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/edition/setup_dosbox.sh ${TARVEK_DOS_SETUP}
      $<TARGET_FILE:tvk-setup>)
  set_tests_properties(DosSetup.AsksRefusesAndWritesWhatTvkSetupWrites PROPERTIES
    TIMEOUT 240 SKIP_RETURN_CODE 77)
  add_test(NAME DosEdition.UsesOnly386And387Instructions
    COMMAND bash ${CMAKE_SOURCE_DIR}/tests/dos/edition/instructions_check.sh ${TARVEK_DOS_OBJECTS})
  set_tests_properties(DosEdition.UsesOnly386And387Instructions PROPERTIES SKIP_RETURN_CODE 77)
endif()
