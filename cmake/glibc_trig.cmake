# sinf and cosf as the Linux build's C library computes them, for the builds whose own differ in
# the last bit for some angles (emscripten's, mingw-w64's): the pose pass turns bones with them.
# glibc's code, from the Debian source scripts/install-deps.sh fetches, built alone on a few
# stand-ins for its internal headers (web/glibc). Makes the object library `name`.
function(zavel_glibc_trig name sources)
  file(GLOB trig_dir LIST_DIRECTORIES true "${sources}/glibc-2.36-trig")
  if(NOT EXISTS "${trig_dir}/s_sincosf.c")
    message(FATAL_ERROR "zavel: no sinf and cosf of glibc 2.36 in ${sources}: run scripts/install-deps.sh --test")
  endif()
  add_library(${name} OBJECT ${trig_dir}/s_sinf.c ${trig_dir}/s_cosf.c ${trig_dir}/s_sincosf_data.c
              ${PROJECT_SOURCE_DIR}/web/glibc/math_invalidf.c)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/web/glibc ${trig_dir})
  target_compile_definitions(${name} PRIVATE __sinf=sinf __cosf=cosf attribute_hidden=)
  target_compile_options(${name} PRIVATE -w -ffp-contract=off)
endfunction()
