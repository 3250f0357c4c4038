# velmora_add_node_test(<name> <test file> [TIMEOUT <seconds>] [LABELS <label>...]
#                       [ENVIRONMENT <variable=value>...])
#
# Registers a test run by Node's test runner. Its npm packages are those of the
# test file's folder, installed by scripts/setup; the test looks for them when
# it runs, so that a run without them fails saying so rather than on a missing
# module, and needs no new configure once they are installed.
include_guard(GLOBAL)

find_program(NODE_EXECUTABLE node)

function(velmora_add_node_test name file)
  cmake_parse_arguments(NODE_TEST "" "TIMEOUT" "LABELS;ENVIRONMENT" ${ARGN})
  get_filename_component(folder ${file} DIRECTORY)
  file(RELATIVE_PATH shown_folder ${PROJECT_SOURCE_DIR} ${folder})
  add_test(NAME ${name} COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/node_test.sh ${folder} ${shown_folder}
                                ${NODE_EXECUTABLE} --test ${file})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${NODE_TEST_ENVIRONMENT}")
  if(NODE_TEST_TIMEOUT)
    set_tests_properties(${name} PROPERTIES TIMEOUT ${NODE_TEST_TIMEOUT})
  endif()
  if(NODE_TEST_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${NODE_TEST_LABELS}")
  endif()
endfunction()
