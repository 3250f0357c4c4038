# velmora_add_pg_test(<name> <sources>...)
#
# Builds a GoogleTest binary that uses the throwaway PostgreSQL cluster and
# registers it as ONE CTest test labelled "pg": the cluster is started once
# per process, so the whole binary shares one cluster (one initdb).
include_guard(GLOBAL)

function(velmora_add_pg_test name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE test_support GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS pg TIMEOUT 300)
endfunction()
