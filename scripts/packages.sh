# The Debian 12 packages that each of the project's commands installs, in one place: scripts/demo.sh and
# scripts/test.sh install them, scripts/check-packages.sh checks that they hold everything those
# commands' builds find, and the README lists the same. Sourced; defines the lists and packages_for.
#
# Each list names what its build uses directly; what those packages depend on comes with them.

# Building the module, hostcore and the host program: the compiler and the build tools; zlib for the
# scene file's checksums (hostcore); the mingw resource compiler, which compiles the dialog template on
# both platforms (the native build reads the compiled template, as Windows does).
packages_build=(cmake ninja-build g++ pkg-config zlib1g-dev binutils-mingw-w64-x86-64)
# The host program (app/): its command line, scene descriptions, mesh files, glTF files and their
# compression, pictures, texture conversion, the mesh files' SHA-256 that a saved scene records
# (OpenSSL's libcrypto), and `ossivane-host view`.
packages_app=(libcli11-dev nlohmann-json3-dev libassimp-dev libtinygltf-dev libstb-dev libssl-dev libmeshoptimizer-dev
              libcairo2-dev libcpp-httplib-dev)
# npm installs three.js for the viewer page (the build) and the tests' tools (the glTF validator,
# puppeteer-core) into the build folder; node runs them. A node that came from elsewhere (with its own
# npm) is used as it is: Debian's npm package would conflict with it.
packages_node=(nodejs npm)
# The benchmark (bench/, native): Google Benchmark, and Eigen for its dense peer.
packages_bench=(libbenchmark-dev libeigen3-dev)
# The native tests: GoogleTest from its sources (built with the project by both compilers), the
# benchmark's packages (its smoke runs), clang with libFuzzer (in compiler-rt), valgrind
# for the long run, Chromium for the viewer page's browser tests, and Slurm (slurm-wlm: its controller,
# node daemon and client commands) with munge, its authentication, for the farm's test on a cluster of
# its own. The client tests open the outputs in Blender, whose glTF importer needs numpy (which the
# blender package does not depend on), and run the duck of assimp's test models.
packages_native_tests=(googletest libgtest-dev libgmock-dev "${packages_bench[@]}" clang libclang-rt-14-dev
                       valgrind chromium blender python3-numpy assimp-testmodels slurm-wlm munge)
# The Windows build and its tests: mingw-w64 with the posix thread model compiler the toolchain file
# names, zlib for hostcore.dll's checksums, GoogleTest's sources, and Wine; fonts-wine gives Wine's
# dialogs their fonts (only recommended by wine, and recommendations are not installed).
packages_windows=(cmake ninja-build googletest mingw-w64 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                  libz-mingw-w64-dev wine wine64 fonts-wine)

# packages_for COMMAND [--fresh]: the packages COMMAND installs, one per line. COMMAND is demo, bench
# (scripts/bench.sh), native (test.sh --native-only), windows (test.sh --windows-only) or test (the
# whole test command). Node and
# npm are left out where a node and an npm are already on the path, unless --fresh asks for the list
# as a machine without them gets it.
packages_for() {
  local command=$1 fresh=${2:-}
  local list=() with_node=1
  case "$command" in
    demo) list=("${packages_build[@]}" "${packages_app[@]}") ;;
    bench) list=("${packages_build[@]}" "${packages_app[@]}" "${packages_bench[@]}") ;;
    native) list=("${packages_build[@]}" "${packages_app[@]}" "${packages_native_tests[@]}") ;;
    windows) list=("${packages_windows[@]}"); with_node=0 ;;
    test) list=("${packages_build[@]}" "${packages_app[@]}" "${packages_native_tests[@]}" "${packages_windows[@]}") ;;
    *) echo "packages_for: no command $command" >&2; return 1 ;;
  esac
  if ((with_node)) && [[ $fresh != --fresh ]] && command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
    with_node=0
  fi
  ((with_node == 0)) || list+=("${packages_node[@]}")
  printf '%s\n' "${list[@]}" | awk '!seen[$0]++'
}
