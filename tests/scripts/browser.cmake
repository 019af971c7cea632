# Browser check of the -H output: registered only where chromium and python3 are found,
# so a machine without a browser builds and tests as before (CI installs chromium).
find_program(DIRVEX_CHROMIUM NAMES chromium chromium-browser)
find_program(DIRVEX_PYTHON3 NAMES python3)
if(DIRVEX_CHROMIUM AND DIRVEX_PYTHON3)
  add_test(NAME html_browser_check
           COMMAND ${DIRVEX_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/browser/check_html.py $<TARGET_FILE:dirvex>)
  set_tests_properties(html_browser_check PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP:" TIMEOUT 600)
else()
  message(STATUS "chromium or python3 not found: browser check of the HTML output not registered")
endif()
