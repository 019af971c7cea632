# Markdown check: dirvex --markdown rendered by Python-Markdown gives the tree back,
# every name intact. Registered where python3 is found; without the markdown module
# it reports a skip (.ci/steps/47-markdown.sh installs python3-markdown and requires it).
find_program(DIRVEX_PYTHON3 NAMES python3)
if(DIRVEX_PYTHON3)
  add_test(NAME markdown_renders_the_tree
           COMMAND ${DIRVEX_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/scripts/markdown_check.py $<TARGET_FILE:dirvex>)
  set_tests_properties(markdown_renders_the_tree PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP:")
else()
  message(STATUS "python3 not found: Markdown check not registered")
endif()
