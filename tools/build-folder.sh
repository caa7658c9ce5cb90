# Sourced by tools/demo.sh and tools/screenshots.sh: the one build folder they share (build/, or
# BUILD_DIR), configured the same way by both, so that running one after the other rebuilds
# nothing but what the second needs on top.
build=${BUILD_DIR:-$root/build}

configure_build() {
  "$root/tools/install-deps.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
}
