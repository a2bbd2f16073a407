# Runs the Windows build's executables under Wine, in a prefix of the build's own with the null
# graphics driver, so tests need no display.
find_program(WINE_EXECUTABLE NAMES wine REQUIRED)
find_program(WINESERVER_EXECUTABLE NAMES wineserver wineserver64 PATHS /usr/lib/wine REQUIRED)
set(OSSIVANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
configure_file(${CMAKE_SOURCE_DIR}/scripts/wine-run.sh.in ${CMAKE_BINARY_DIR}/wine-run.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run.sh)

# Made once per build tree, while the rest builds; every test depends on it.
add_custom_command(
  OUTPUT ${OSSIVANE_WINEPREFIX}/.ossivane-ready
  COMMAND ${CMAKE_BINARY_DIR}/wine-run.sh --init
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh.in
  COMMENT "Preparing the Wine prefix")
add_custom_target(wineprefix ALL DEPENDS ${OSSIVANE_WINEPREFIX}/.ossivane-ready)
