# The web page's core, built by emscripten (the native build's web/CMakeLists.txt runs this tree
# under emcmake): the Qt-free libraries, the page's entry points over them, and zlib, libpng and
# the import's libraries compiled from the Debian sources install-deps.sh fetches (emscripten's own
# ports would download).
# Only what the entry points link is compiled.

# The import refuses by throwing inside its steps: WebAssembly's own exceptions, which link with the
# system libraries as Debian ships them (and come out smaller than emscripten's JavaScript ones).
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fwasm-exceptions>)
add_link_options(-fwasm-exceptions)

set(ZAVEL_WEB_SOURCES "${PROJECT_SOURCE_DIR}/work/apt/source" CACHE PATH "Where install-deps.sh put the Debian sources of the libraries")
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

# sinf and cosf as the native build's C library computes them (emscripten's own differ).
include(cmake/glibc_trig.cmake)
zavel_glibc_trig(zavel_web_trig "${ZAVEL_WEB_SOURCES}")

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

# The import's libraries, from the Debian sources of the versions the native build links, built as
# Debian builds them: tinygltf on libstb's stb_image (C, -fwrapv), meshoptimizer's stripifier, and
# libimagequant without SSE (a native build's choice of instructions) and without OpenMP (no threads).
file(GLOB gltf_dir LIST_DIRECTORIES true "${ZAVEL_WEB_SOURCES}/tinygltf-2.7.0*")
file(GLOB stb_dir LIST_DIRECTORIES true "${ZAVEL_WEB_SOURCES}/libstb-0.0~git20220908*")
file(GLOB meshopt_dir LIST_DIRECTORIES true "${ZAVEL_WEB_SOURCES}/meshoptimizer-0.18*")
file(GLOB liq_dir LIST_DIRECTORIES true "${ZAVEL_WEB_SOURCES}/libimagequant-2.17.0")
if(NOT IS_DIRECTORY "${gltf_dir}" OR NOT IS_DIRECTORY "${stb_dir}" OR NOT IS_DIRECTORY "${meshopt_dir}"
   OR NOT IS_DIRECTORY "${liq_dir}")
  message(FATAL_ERROR "zavel web: no Debian sources of tinygltf, libstb, meshoptimizer and libimagequant in ${ZAVEL_WEB_SOURCES}: run scripts/install-deps.sh --test")
endif()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/stb)
foreach(f stb_image stb_image_write)
  configure_file(${stb_dir}/${f}.h ${CMAKE_BINARY_DIR}/stb/${f}.c COPYONLY)
  string(TOUPPER ${f} upper)
  set_source_files_properties(${CMAKE_BINARY_DIR}/stb/${f}.c PROPERTIES COMPILE_DEFINITIONS ${upper}_IMPLEMENTATION)
endforeach()
add_library(zavel_web_stb STATIC EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/stb/stb_image.c ${CMAKE_BINARY_DIR}/stb/stb_image_write.c)
target_include_directories(zavel_web_stb SYSTEM PUBLIC ${stb_dir})
target_compile_definitions(zavel_web_stb PRIVATE STB_DEFINE STB_PERFECT_HASH)
target_compile_options(zavel_web_stb PRIVATE -w -fwrapv)

add_library(zavel_web_tinygltf STATIC EXCLUDE_FROM_ALL ${gltf_dir}/tiny_gltf.cpp)
target_include_directories(zavel_web_tinygltf SYSTEM PUBLIC ${gltf_dir})
target_link_libraries(zavel_web_tinygltf PUBLIC zavel_web_stb zavel_web_json)
target_compile_options(zavel_web_tinygltf PRIVATE -w)
add_library(TinyGLTF::TinyGLTF ALIAS zavel_web_tinygltf)

add_library(zavel_web_meshopt STATIC EXCLUDE_FROM_ALL ${meshopt_dir}/src/stripifier.cpp ${meshopt_dir}/src/allocator.cpp)
target_include_directories(zavel_web_meshopt SYSTEM PUBLIC ${meshopt_dir}/src)
target_compile_options(zavel_web_meshopt PRIVATE -w)
add_library(meshoptimizer::meshoptimizer ALIAS zavel_web_meshopt)

add_library(zavel_web_imagequant STATIC EXCLUDE_FROM_ALL)
foreach(f pam mediancut blur mempool kmeans nearest libimagequant)
  target_sources(zavel_web_imagequant PRIVATE ${liq_dir}/${f}.c)
endforeach()
target_include_directories(zavel_web_imagequant SYSTEM PUBLIC ${liq_dir})
target_compile_definitions(zavel_web_imagequant PRIVATE USE_SSE=0 NDEBUG)
target_compile_options(zavel_web_imagequant PRIVATE -w -std=c99 -O3 -fno-math-errno)
add_library(PkgConfig::IMAGEQUANT ALIAS zavel_web_imagequant)

foreach(dir cli output formats pose input session dump export patch compare import)
  add_subdirectory(${dir} EXCLUDE_FROM_ALL)
endforeach()
add_subdirectory(web/core)
