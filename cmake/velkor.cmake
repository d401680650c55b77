# velkor_program(NAME AREA [GUI] [ALIASES name...] [SOURCES file...])
#
# Declares one program of the system.  The source defaults to
# cmd/AREA/NAME.cpp.  With GUI the same sources are compiled a second time
# with VELKOR_GUI defined; that build is installed under the same name in
# GUI/bin.  ALIASES are further names under which the program is installed
# (a symbolic link in bin/), for programs that behave by the name they run as.
function(velkor_program name area)
  cmake_parse_arguments(P "GUI" "" "ALIASES;SOURCES" ${ARGN})
  if(NOT P_SOURCES)
    set(P_SOURCES ${PROJECT_SOURCE_DIR}/cmd/${area}/${name}.cpp)
  endif()
  add_executable(${name} ${P_SOURCES})
  target_link_libraries(${name} PRIVATE velkor)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELKOR_BIN_DIR})
  install(TARGETS ${name} RUNTIME DESTINATION bin)
  foreach(alias IN LISTS P_ALIASES)
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E create_symlink ${name} ${VELKOR_BIN_DIR}/${alias})
    install(CODE "execute_process(COMMAND \${CMAKE_COMMAND} -E create_symlink ${name} \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/${alias})")
  endforeach()
  if(P_GUI)
    add_executable(${name}-gui ${P_SOURCES})
    target_compile_definitions(${name}-gui PRIVATE VELKOR_GUI=1)
    target_link_libraries(${name}-gui PRIVATE velkor)
    set_target_properties(${name}-gui PROPERTIES
      OUTPUT_NAME ${name}
      RUNTIME_OUTPUT_DIRECTORY ${VELKOR_GUI_BIN_DIR})
    install(TARGETS ${name}-gui RUNTIME DESTINATION GUI/bin)
  endif()
endfunction()

# velkor_unit(FILE [PRIVATE_TMP]): one GoogleTest executable for one library
# module's tests.  With PRIVATE_TMP each test runs through tests/isolate
# with a /tmp of its own (the GUI tests).
function(velkor_unit file)
  cmake_parse_arguments(U "PRIVATE_TMP" "" "" ${ARGN})
  get_filename_component(stem ${file} NAME_WE)
  add_executable(unit_${stem} ${file})
  target_link_libraries(unit_${stem} PRIVATE velkor GTest::gtest GTest::gtest_main)
  target_include_directories(unit_${stem} PRIVATE ${PROJECT_SOURCE_DIR}/tests/unit)
  # The test environment is set by running each test through env: a
  # semicolon-separated ENVIRONMENT property would keep only its first
  # variable once it passes through the discovery's property list.
  set(isolate)
  if(U_PRIVATE_TMP)
    set(isolate "${PROJECT_SOURCE_DIR}/tests/isolate;--private-tmp;")
  endif()
  set_target_properties(unit_${stem} PROPERTIES CROSSCOMPILING_EMULATOR
    "${isolate}env;LC_ALL=C;HOSTNAME=testhost;VELKOR_BIN=${VELKOR_BIN_DIR};VELKOR_TEST_BIN=${CMAKE_BINARY_DIR}/tests/bin;VELKOR_SOURCE=${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(unit_${stem}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()

# velkor_bats(FILE LABEL [PRIVATE_TMP]): one bats file as one ctest test.
# With PRIVATE_TMP the file runs with a /tmp of its own (the GUI tests).
function(velkor_bats file label)
  cmake_parse_arguments(B "PRIVATE_TMP" "" "" ${ARGN})
  get_filename_component(stem ${file} NAME_WE)
  set(isolate ${PROJECT_SOURCE_DIR}/tests/isolate)
  if(B_PRIVATE_TMP)
    list(APPEND isolate --private-tmp)
  endif()
  add_test(NAME ${label}.${stem}
    COMMAND ${isolate} ${BATS_PROGRAM} --tap ${file}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${label}.${stem} PROPERTIES
    LABELS ${label}
    TIMEOUT 300
    ENVIRONMENT "LC_ALL=C;HOSTNAME=testhost;VELKOR_BIN=${VELKOR_BIN_DIR};VELKOR_GUI_BIN=${VELKOR_GUI_BIN_DIR};VELKOR_TEST_BIN=${CMAKE_BINARY_DIR}/tests/bin;VELKOR_SOURCE=${PROJECT_SOURCE_DIR};VELKOR_BUILD=${CMAKE_BINARY_DIR}")
endfunction()
