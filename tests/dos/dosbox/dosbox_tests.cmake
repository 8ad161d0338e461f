# The check against DOSBox: the test suite's own small DOS programs (GNU as,
# 16-bit code, linked by ld into .COM files) and the GoogleTest binary that
# runs them and the DOS build of the analyser in DOSBox, beside the same key
# scripts on the emulated PC.
set(dosbox_probe_dir ${CMAKE_BINARY_DIR}/dos-probes)
set(dosbox_probes)
foreach(probe fontdump textdump dacprobe keylog)
  string(TOUPPER ${probe} probe_name)
  set(source ${CMAKE_SOURCE_DIR}/tests/dos/dosbox/${probe}.S)
  set(script ${CMAKE_SOURCE_DIR}/tests/dos/dosbox/dos_com.ld)
  add_custom_command(
    OUTPUT ${dosbox_probe_dir}/${probe_name}.COM
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dosbox_probe_dir}
    COMMAND as --32 -o ${dosbox_probe_dir}/${probe}.o ${source}
    COMMAND ld -m elf_i386 -T ${script} -o ${dosbox_probe_dir}/${probe_name}.COM
      ${dosbox_probe_dir}/${probe}.o
    DEPENDS ${source} ${script}
    COMMENT "Assembling ${probe_name}.COM")
  list(APPEND dosbox_probes ${dosbox_probe_dir}/${probe_name}.COM)
endforeach()
add_custom_target(dos_probes ALL DEPENDS ${dosbox_probes})

# The DOS edition's folder (src/dos builds it with the rest where clang and
# the other tools are there); the tests skip with a message while it is not
# there, and TARVEK_DOS_DIR in their environment names another.
if(NOT TARVEK_DOS_DIR)
  set(TARVEK_DOS_DIR ${CMAKE_BINARY_DIR}/dos)
endif()
add_executable(dosbox_tests ${CMAKE_SOURCE_DIR}/tests/dos/dosbox/dosbox_tests.cpp)
target_include_directories(dosbox_tests PRIVATE src tests)
target_link_libraries(dosbox_tests PRIVATE tarvek_host GTest::gtest GTest::gtest_main)
target_compile_definitions(dosbox_tests PRIVATE
  TARVEK_BINARY="$<TARGET_FILE:tarvek>"
  TVK_SETUP_BINARY="$<TARGET_FILE:tvk-setup>"
  TARVEK_RUN_DIR="${TARVEK_RUN_DIR}"
  TARVEK_DOS_DIR="${TARVEK_DOS_DIR}"
  DOS_PROBE_DIR="${dosbox_probe_dir}"
  DOSBOX_DIFF_DIR="${CMAKE_BINARY_DIR}/dosbox-diffs")
add_dependencies(dosbox_tests tarvek tvk-setup run_folder dos_probes)
if(TARGET dos)
  add_dependencies(dosbox_tests dos)
endif()
gtest_discover_tests(dosbox_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
  ENVIRONMENT "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config-home")
