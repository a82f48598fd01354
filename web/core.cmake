# The web page's core, built by emscripten (the native build's web/CMakeLists.txt runs this tree
# under emcmake): the Qt-free libraries, the page's entry points over them, and zlib and libpng
# compiled from the Debian sources install-deps.sh fetches (emscripten's own ports would download).
# Only what the entry points link is compiled.

set(ZAVEL_WEB_SOURCES "${PROJECT_SOURCE_DIR}/work/apt/source" CACHE PATH "Where install-deps.sh put the Debian sources of zlib and libpng")
file(GLOB zlib_dir LIST_DIRECTORIES true "${ZAVEL_WEB_SOURCES}/zlib-1.2.13*")
file(GLOB png_dir LIST_DIRECTORIES true "${ZAVEL_WEB_SOURCES}/libpng1.6-1.6.39")
if(NOT IS_DIRECTORY "${zlib_dir}" OR NOT IS_DIRECTORY "${png_dir}")
  message(FATAL_ERROR "zavel web: no Debian sources of zlib 1.2.13 and libpng 1.6.39 in ${ZAVEL_WEB_SOURCES}: run scripts/install-deps.sh --test")
endif()

# Their own code, not ours: built without the project's warnings.
add_library(zavel_web_zlib STATIC EXCLUDE_FROM_ALL)
foreach(f adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees uncompr zutil)
  target_sources(zavel_web_zlib PRIVATE ${zlib_dir}/${f}.c)
endforeach()
target_include_directories(zavel_web_zlib SYSTEM PUBLIC ${zlib_dir})
target_compile_definitions(zavel_web_zlib PRIVATE HAVE_UNISTD_H)
target_compile_options(zavel_web_zlib PRIVATE -w)
add_library(ZLIB::ZLIB ALIAS zavel_web_zlib)

configure_file(${png_dir}/scripts/pnglibconf.h.prebuilt ${CMAKE_BINARY_DIR}/libpng/pnglibconf.h COPYONLY)
add_library(zavel_web_png STATIC EXCLUDE_FROM_ALL)
foreach(f png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans pngwio pngwrite
          pngwtran pngwutil)
  target_sources(zavel_web_png PRIVATE ${png_dir}/${f}.c)
endforeach()
target_include_directories(zavel_web_png SYSTEM PUBLIC ${png_dir} ${CMAKE_BINARY_DIR}/libpng)
target_compile_options(zavel_web_png PRIVATE -w)
target_link_libraries(zavel_web_png PUBLIC zavel_web_zlib)
add_library(PNG::PNG ALIAS zavel_web_png)

# sinf and cosf as the native build's C library computes them: the pose pass turns bones with them,
# and emscripten's own differ in the last bit for some angles. glibc's code, from its Debian source,
# built alone on a few stand-ins for its internal headers (web/glibc).
file(GLOB trig_dir LIST_DIRECTORIES true "${ZAVEL_WEB_SOURCES}/glibc-2.36-trig")
if(NOT EXISTS "${trig_dir}/s_sinf.c")
  message(FATAL_ERROR "zavel web: no sinf and cosf of glibc 2.36 in ${ZAVEL_WEB_SOURCES}: run scripts/install-deps.sh --test")
endif()
add_library(zavel_web_trig OBJECT ${trig_dir}/s_sinf.c ${trig_dir}/s_cosf.c ${trig_dir}/s_sincosf_data.c
            ${PROJECT_SOURCE_DIR}/web/glibc/math_invalidf.c)
target_include_directories(zavel_web_trig PRIVATE ${PROJECT_SOURCE_DIR}/web/glibc ${trig_dir})
target_compile_definitions(zavel_web_trig PRIVATE __sinf=sinf __cosf=cosf attribute_hidden=)
target_compile_options(zavel_web_trig PRIVATE -w -ffp-contract=off)

# The JSON library is header only; a copy of its folder, as -I/usr/include would bring in the
# system's C library headers over emscripten's.
find_path(zavel_json_dir nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${zavel_json_dir}/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/include)
add_library(zavel_web_json INTERFACE)
target_include_directories(zavel_web_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/include)
add_library(nlohmann_json::nlohmann_json ALIAS zavel_web_json)

# No threads in a page that cannot send the headers they need: the one-worker paths run.
add_library(zavel_web_threads INTERFACE)
add_library(Threads::Threads ALIAS zavel_web_threads)

foreach(dir cli output formats pose input session dump export)
  add_subdirectory(${dir} EXCLUDE_FROM_ALL)
endforeach()
# The image listing alone of patch/ (the page puts nothing back into an image).
add_library(zavel_web_listing STATIC EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/patch/image_listing.cpp)
target_include_directories(zavel_web_listing PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zavel_web_listing PUBLIC zavel_archive)
add_subdirectory(web/core)
