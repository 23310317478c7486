# One static library per folder under src/, from the sources it names.
# Headers in the folder's include/<layer>/ are the layer's public face and
# reach every target that links it; headers beside the sources are private
# to the layer. Linking a layer PRIVATE keeps its headers from travelling
# further up.
function(z347_layer target)
  add_library(${target} STATIC ${ARGN})
  target_include_directories(${target}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# White-box access for a layer's own tests, benchmarks and fuzz targets:
# the private headers of `layer` (a folder name under src/).
function(z347_internal_headers target layer)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/${layer})
endfunction()
