# The image file readers, fed into memory images with realistic device maps. The image sources are
# compiled here on their own, so these targets build whatever the rest of the data layer is doing.
get_property(_veldor_image_sources GLOBAL PROPERTY VELDOR_IMAGE_SOURCES)
add_library(veldor_image_fuzz STATIC ${_veldor_image_sources})
target_include_directories(veldor_image_fuzz PUBLIC
  ${PROJECT_SOURCE_DIR}/library/data/include ${PROJECT_SOURCE_DIR}/include)
target_compile_features(veldor_image_fuzz PUBLIC cxx_std_20)
target_link_libraries(veldor_image_fuzz PUBLIC veldor::platform_files veldor::text)

veldor_add_fuzzer(fuzz_qx_text SOURCES qx_text_fuzz.cpp LIBS veldor_image_fuzz)
veldor_add_fuzzer(fuzz_intel_hex SOURCES intel_hex_fuzz.cpp LIBS veldor_image_fuzz)
foreach(_target veldor_image_fuzz fuzz_qx_text fuzz_intel_hex)
  veldor_warnings(${_target})
endforeach()
