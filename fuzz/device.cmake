# The DEVICE.CFG loader, fed from text, and the memory image of every description it loads. Its
# sources are compiled into the fuzzer itself; the memory image comes from the image fuzzers'
# library (image.cmake, included first).
get_property(_device_sources GLOBAL PROPERTY VELDOR_DEVICE_SOURCES)
veldor_add_fuzzer(fuzz_device_cfg
  SOURCES device_cfg_fuzz.cpp ${_device_sources}
  LIBS veldor_image_fuzz)
target_include_directories(fuzz_device_cfg PRIVATE ${PROJECT_SOURCE_DIR}/library/data/include)
target_compile_features(fuzz_device_cfg PRIVATE cxx_std_20)
# libFuzzer runs want optimised code; the build type of a fuzz tree is usually empty.
target_compile_options(fuzz_device_cfg PRIVATE -O1 -g)
