# The Windows build (cmake/mingw-w64.cmake): the programs without the viewer, the pictures and the
# web page, linked into .exe files that need only the system's DLLs. The libraries Debian has no
# mingw build of come from work/mingw (scripts/install-deps.sh --windows builds them from their
# Debian sources); zlib is Debian's mingw one. Header-only libraries are copied out of /usr/include,
# which holds the Linux C library's headers and so cannot be searched itself.

set(zavel_mingw "${PROJECT_SOURCE_DIR}/work/mingw")
if(NOT EXISTS "${zavel_mingw}/lib/libtinygltf.a")
  message(FATAL_ERROR "zavel for Windows: no libraries in ${zavel_mingw}: run scripts/install-deps.sh --windows")
endif()

set(ZAVEL_GUI OFF CACHE BOOL "" FORCE)
set(ZAVEL_WEB OFF CACHE BOOL "" FORCE)
set(ZAVEL_BENCH OFF CACHE BOOL "" FORCE)
set(ZAVEL_FUZZ OFF CACHE BOOL "" FORCE)
set(ZAVEL_SANITIZE OFF CACHE BOOL "" FORCE)

# The C and C++ runtimes inside the program; 64-bit file offsets everywhere.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(_FILE_OFFSET_BITS=64 UNICODE _UNICODE)

function(zavel_library name)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${zavel_mingw}/lib/lib${ARGV1}.a"
                        INTERFACE_INCLUDE_DIRECTORIES "${zavel_mingw}/include")
endfunction()

set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)
zavel_library(zavel_mingw_png png16)
set_property(TARGET zavel_mingw_png PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
add_library(PNG::PNG ALIAS zavel_mingw_png)
zavel_library(zavel_mingw_meshoptimizer meshoptimizer)
add_library(meshoptimizer::meshoptimizer ALIAS zavel_mingw_meshoptimizer)
zavel_library(zavel_mingw_imagequant imagequant)
add_library(PkgConfig::IMAGEQUANT ALIAS zavel_mingw_imagequant)
zavel_library(zavel_mingw_stb stb)
zavel_library(zavel_mingw_tinygltf tinygltf)
set_property(TARGET zavel_mingw_tinygltf PROPERTY INTERFACE_LINK_LIBRARIES zavel_mingw_stb)
add_library(TinyGLTF::TinyGLTF ALIAS zavel_mingw_tinygltf)

set(zavel_headers "${CMAKE_BINARY_DIR}/include")
file(COPY /usr/include/nlohmann /usr/include/CLI /usr/include/xxhash.h DESTINATION "${zavel_headers}")
add_library(zavel_mingw_json INTERFACE)
target_include_directories(zavel_mingw_json SYSTEM INTERFACE "${zavel_headers}")
add_library(nlohmann_json::nlohmann_json ALIAS zavel_mingw_json)
add_library(CLI11::CLI11 ALIAS zavel_mingw_json)
# xxHash compiled into the program from its header.
add_library(zavel_mingw_xxhash INTERFACE)
target_include_directories(zavel_mingw_xxhash SYSTEM INTERFACE "${zavel_headers}")
target_compile_definitions(zavel_mingw_xxhash INTERFACE XXH_INLINE_ALL)
add_library(PkgConfig::XXHASH ALIAS zavel_mingw_xxhash)

# sinf and cosf as the Linux build's C library computes them (mingw-w64's own differ), linked into
# the programs that pose. Kept as calls: gcc would join a sinf and a cosf of one angle into one
# sincosf, which mingw's C runtime holds together with the double sincos the programs need.
add_compile_options(-fno-builtin-sinf -fno-builtin-cosf)
include(cmake/glibc_trig.cmake)
zavel_glibc_trig(zavel_glibc_trig "${PROJECT_SOURCE_DIR}/work/apt/source")

# GoogleTest from Debian's source of it, for the in-process tests run under wine.
if(ZAVEL_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()
