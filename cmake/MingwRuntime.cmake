# Copies the mingw-w64 runtime DLLs beside the built executables.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _stdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                OUTPUT_VARIABLE _gcc OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libwinpthread-1.dll
                OUTPUT_VARIABLE _pthread OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(dll ${_stdcxx} ${_gcc} ${_pthread})
  if(NOT EXISTS "${dll}")
    message(FATAL_ERROR "mingw-w64 runtime DLL not found: ${dll}")
  endif()
  file(COPY "${dll}" DESTINATION ${CMAKE_BINARY_DIR}/bin)
endforeach()
