# The headers' layout: no two include each other, and only the driver and main
# include the driver's header.
add_test(NAME include_layout
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/include_check.sh ${PROJECT_SOURCE_DIR}/src)
