# The name service library that the end-to-end tests preload to count lookups.
if(TARGET dirvex_e2e)
  add_library(dirvex_namesvc SHARED ${CMAKE_CURRENT_SOURCE_DIR}/namesvc/namesvc.cpp)
  target_link_libraries(dirvex_namesvc PRIVATE ${CMAKE_DL_LIBS})
  # Preloaded ahead of everything: it must not bring a sanitizer runtime of its own.
  target_compile_options(dirvex_namesvc PRIVATE -fno-sanitize=all)
  target_link_options(dirvex_namesvc PRIVATE -fno-sanitize=all)
  target_compile_definitions(dirvex_e2e PRIVATE NAMESVC_LIB="$<TARGET_FILE:dirvex_namesvc>")
  add_dependencies(dirvex_e2e dirvex_namesvc)
endif()
