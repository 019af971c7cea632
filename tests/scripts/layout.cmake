# The sources' layout: no two headers include each other, only the driver and
# main include the driver's header, no file in src/ over 600 lines.
add_test(NAME include_layout
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/include_check.sh ${PROJECT_SOURCE_DIR}/src)
