# The zsh and fish completions, driven in their shells as installed; skipped
# where a shell is missing (CI installs both and sets DIRVEX_REQUIRE_SHELLS=1).
foreach(shell zsh fish)
  add_test(NAME completion_${shell}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/shell_completion_check.sh
                   ${shell} ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(completion_${shell} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()
