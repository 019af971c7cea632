# Browser checks of the HTML output (tests/browser/check_html.py), one test per
# part, each registered only where the tools it needs are found, so a machine
# without them builds and tests as before (CI installs them: .ci/steps).
#   html_browser_check      -H in headless Chromium
#   html_page_browser_check --html-page in headless Chromium through chromedriver
#   html_page_validate      --html-page pages through the Nu HTML checker (java, npm's vnu-jar)
find_program(DIRVEX_CHROMIUM NAMES chromium chromium-browser)
find_program(DIRVEX_CHROMEDRIVER NAMES chromedriver)
find_program(DIRVEX_PYTHON3 NAMES python3)
find_program(DIRVEX_JAVA NAMES java)
find_program(DIRVEX_NPM NAMES npm)
set(check_html ${CMAKE_CURRENT_SOURCE_DIR}/browser/check_html.py)

function(dirvex_html_check name part)
  add_test(NAME ${name} COMMAND ${DIRVEX_PYTHON3} ${check_html} $<TARGET_FILE:dirvex> ${part})
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP:" TIMEOUT 600)
endfunction()

if(DIRVEX_CHROMIUM AND DIRVEX_PYTHON3)
  dirvex_html_check(html_browser_check fragment)
  if(DIRVEX_CHROMEDRIVER)
    dirvex_html_check(html_page_browser_check page)
  else()
    message(STATUS "chromedriver not found: browser check of --html-page not registered")
  endif()
else()
  message(STATUS "chromium or python3 not found: browser checks of the HTML output not registered")
endif()
# The Nu HTML checker: npm's vnu-jar (installed globally) or DIRVEX_VNU_JAR, run with java.
set(DIRVEX_VNU_JAR "$ENV{DIRVEX_VNU_JAR}")
if(NOT DIRVEX_VNU_JAR AND DIRVEX_NPM)
  execute_process(COMMAND ${DIRVEX_NPM} root -g OUTPUT_VARIABLE npm_root OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET TIMEOUT 60)
  set(DIRVEX_VNU_JAR "${npm_root}/vnu-jar/build/dist/vnu.jar")
endif()
if(DIRVEX_JAVA AND DIRVEX_PYTHON3 AND EXISTS "${DIRVEX_VNU_JAR}")
  dirvex_html_check(html_page_validate validate)
  set_property(TEST html_page_validate APPEND PROPERTY ENVIRONMENT "DIRVEX_VNU_JAR=${DIRVEX_VNU_JAR}")
else()
  message(STATUS "java, python3 or npm's vnu-jar not found: validation of --html-page not registered")
endif()
