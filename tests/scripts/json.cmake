# JSON check: Python's json and jq accept dirvex --json on a tree of every byte, and the
# names round-trip. Registered where python3 is found; without jq it checks with Python
# alone and reports a skip (.ci/steps/47-json.sh installs jq and requires it).
find_program(DIRVEX_PYTHON3 NAMES python3)
if(DIRVEX_PYTHON3)
  add_test(NAME json_every_byte
           COMMAND ${DIRVEX_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/json_check.py $<TARGET_FILE:dirvex>)
  set_tests_properties(json_every_byte PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP:")
else()
  message(STATUS "python3 not found: JSON check not registered")
endif()
