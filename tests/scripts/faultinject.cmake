# The fault-injection library that the end-to-end tests preload into dirvex runs.
if(TARGET dirvex_e2e)
  add_library(dirvex_faultinject SHARED ${CMAKE_CURRENT_SOURCE_DIR}/faultinject/faultinject.cpp)
  target_link_libraries(dirvex_faultinject PRIVATE ${CMAKE_DL_LIBS})
  # Preloaded ahead of everything: it must not bring a sanitizer runtime of its own.
  target_compile_options(dirvex_faultinject PRIVATE -fno-sanitize=all)
  target_link_options(dirvex_faultinject PRIVATE -fno-sanitize=all)
  target_compile_definitions(dirvex_e2e PRIVATE FAULTINJECT_LIB="$<TARGET_FILE:dirvex_faultinject>")
  add_dependencies(dirvex_e2e dirvex_faultinject)
endif()
