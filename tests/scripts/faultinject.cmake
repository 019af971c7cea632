# The fault-injection library that the end-to-end tests preload into dirvex runs.
if(TARGET dirvex_e2e)
  add_library(dirvex_faultinject SHARED ${CMAKE_CURRENT_SOURCE_DIR}/faultinject/faultinject.cpp)
  target_link_libraries(dirvex_faultinject PRIVATE ${CMAKE_DL_LIBS})
  # Preloaded ahead of everything: it must not bring a sanitizer runtime of its own.
  target_compile_options(dirvex_faultinject PRIVATE -fno-sanitize=all)
  # It defines readlink and friends itself: no fortified inline versions of them.
  get_target_property(faultinject_options dirvex_faultinject COMPILE_OPTIONS)
  list(FILTER faultinject_options EXCLUDE REGEX "_FORTIFY_SOURCE")
  set_property(TARGET dirvex_faultinject PROPERTY COMPILE_OPTIONS ${faultinject_options})
  target_link_options(dirvex_faultinject PRIVATE -fno-sanitize=all)
  target_compile_definitions(dirvex_e2e PRIVATE FAULTINJECT_LIB="$<TARGET_FILE:dirvex_faultinject>")
  add_dependencies(dirvex_e2e dirvex_faultinject)
endif()
