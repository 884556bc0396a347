# Locates ONNX Runtime: ONNXRUNTIME_ROOT (CMake or environment variable) names any
# installation (a release archive, vcpkg, /usr/local); without it, the package that
# scripts/setup.sh restores into .deps/ is used.
set(_ort_hints)
if(DEFINED ONNXRUNTIME_ROOT)
  list(APPEND _ort_hints ${ONNXRUNTIME_ROOT})
elseif(DEFINED ENV{ONNXRUNTIME_ROOT})
  list(APPEND _ort_hints $ENV{ONNXRUNTIME_ROOT})
else()
  if(DEFINED ENV{LANZHOU_DEPS_DIR})
    set(_deps_dir $ENV{LANZHOU_DEPS_DIR})
  else()
    set(_deps_dir ${CMAKE_SOURCE_DIR}/.deps)
  endif()
  set(_ort_pkg ${_deps_dir}/nuget/microsoft.ml.onnxruntime/1.31.1)
  list(APPEND _ort_hints ${_ort_pkg}/build/native ${_ort_pkg}/runtimes/linux-x64/native ${_ort_pkg}/runtimes/win-x64/native)
endif()

find_path(ONNXRUNTIME_INCLUDE_DIR onnxruntime_cxx_api.h
  HINTS ${_ort_hints}
  PATH_SUFFIXES include include/onnxruntime include/onnxruntime/core/session
  NO_DEFAULT_PATH)
find_library(ONNXRUNTIME_LIBRARY onnxruntime
  HINTS ${_ort_hints}
  PATH_SUFFIXES lib lib64 runtimes/linux-x64/native runtimes/win-x64/native
  NO_DEFAULT_PATH)
if(WIN32)
  # The import library links; the DLL beside it is what runs and what is installed.
  find_file(ONNXRUNTIME_DLL onnxruntime.dll
    HINTS ${_ort_hints}
    PATH_SUFFIXES bin lib runtimes/win-x64/native
    NO_DEFAULT_PATH)
endif()
if(NOT ONNXRUNTIME_INCLUDE_DIR OR NOT ONNXRUNTIME_LIBRARY)
  message(FATAL_ERROR "ONNX Runtime not found (looked in: ${_ort_hints}). "
                      "Run scripts/setup.sh or set ONNXRUNTIME_ROOT.")
endif()
message(STATUS "ONNX Runtime: ${ONNXRUNTIME_LIBRARY}")

add_library(onnxruntime::onnxruntime SHARED IMPORTED GLOBAL)
if(WIN32)
  set_target_properties(onnxruntime::onnxruntime PROPERTIES
    IMPORTED_IMPLIB ${ONNXRUNTIME_LIBRARY}
    IMPORTED_LOCATION ${ONNXRUNTIME_DLL}
    INTERFACE_INCLUDE_DIRECTORIES ${ONNXRUNTIME_INCLUDE_DIR})
  set(ONNXRUNTIME_RUNTIME_FILES ${ONNXRUNTIME_DLL})
else()
  set_target_properties(onnxruntime::onnxruntime PROPERTIES
    IMPORTED_LOCATION ${ONNXRUNTIME_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${ONNXRUNTIME_INCLUDE_DIR})
  set(ONNXRUNTIME_RUNTIME_FILES ${ONNXRUNTIME_LIBRARY})
endif()
