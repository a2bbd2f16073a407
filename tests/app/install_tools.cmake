# Installs the glTF validator into PREFIX with npm, once: a build folder that has it keeps it.
# Usage: cmake -DNPM=npm -DPREFIX=dir -DPACKAGE=gltf-validator@version -P install_tools.cmake
if(EXISTS "${PREFIX}/node_modules/gltf-validator/package.json")
  return()
endif()
execute_process(
  COMMAND "${NPM}" install --prefix "${PREFIX}" --no-audit --no-fund --no-save "${PACKAGE}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS "${PREFIX}/node_modules/gltf-validator/package.json")
  message(FATAL_ERROR "npm could not install ${PACKAGE} into ${PREFIX}")
endif()
