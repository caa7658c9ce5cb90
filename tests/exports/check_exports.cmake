# Fails unless the shared library defines exactly the expected dynamic symbols.
# -DLIB=path -DEXPECTED="A;B;C"
include(${CMAKE_CURRENT_LIST_DIR}/compare_exports.cmake)
veldor_listed_names(found ${LIB} "[^\n]+" "^[0-9a-fA-F]* *[A-Za-z] +" nm -D --defined-only)
veldor_compare_exports("${found}" "${EXPECTED}")
