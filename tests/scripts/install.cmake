# Script checks of what a user installs and reads: the install layout, the
# bash completion, the manual page and its agreement with the usage text, and
# the examples of the README.
set(dirvex_scripts ${CMAKE_CURRENT_SOURCE_DIR}/scripts)

add_test(NAME install_layout
         COMMAND bash ${dirvex_scripts}/install_check.sh
                 $<TARGET_FILE:dirvex> ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
add_test(NAME completion
         COMMAND bash ${dirvex_scripts}/completion_check.sh ${PROJECT_SOURCE_DIR})
add_test(NAME usage_vs_man
         COMMAND bash ${dirvex_scripts}/usage_vs_man.sh
                 $<TARGET_FILE:dirvex> ${PROJECT_SOURCE_DIR})
add_test(NAME man_page
         COMMAND bash ${dirvex_scripts}/man_check.sh ${PROJECT_SOURCE_DIR})
set_tests_properties(man_page PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME readme_gallery
         COMMAND bash ${dirvex_scripts}/readme_check.sh
                 $<TARGET_FILE:dirvex> ${PROJECT_SOURCE_DIR})
