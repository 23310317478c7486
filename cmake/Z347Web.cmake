# The build for the offline page: the core compiled to WebAssembly by
# Debian's emscripten (scripts/setup.sh web configures it). zlib and expat
# are built from Debian's source packages into a folder that
# CMAKE_FIND_ROOT_PATH names; emscripten's own "ports" would download them.

# The engine carries its errors as exceptions, from deep in a reader up to
# the box; emscripten leaves catching them off unless asked. WebAssembly's
# own exceptions (every browser of the last years, Node 20) cost nothing
# until one is thrown, where emscripten's JavaScript ones slow every call
# that might throw.
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)

find_package(ZLIB REQUIRED)
find_package(EXPAT REQUIRED)
# The layers name expat as the native build finds it.
add_library(PkgConfig::EXPAT ALIAS EXPAT::EXPAT)

# io and the engine above it still read and write through libgsf and
# libxlsxwriter, which do not build for WebAssembly. The engine also takes
# RC4, MD5 and SHA-1 from nettle (encrypted .xls): it will come from
# Debian's source package here, as zlib and expat do.
set(Z347_WEB_LAYERS base messages dbfile ole)

# emscripten's optimiser loads acorn from Debian's node-acorn, in the
# folder that Debian's own Node searches but another Node may not.
find_path(Z347_NODE_MODULES acorn/package.json
  PATHS /usr/share/nodejs /usr/lib/nodejs NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(CMAKE_C_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${Z347_NODE_MODULES})
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${Z347_NODE_MODULES})
