# Locates ONNX Runtime: ONNXRUNTIME_ROOT (CMake or environment variable) names any
# installation (a release archive, the NuGet package's folder, vcpkg, /usr/local); without it, the package that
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

# NO_CMAKE_FIND_ROOT_PATH: a cross build looks here too, not under the target's system root.
find_path(ONNXRUNTIME_INCLUDE_DIR onnxruntime_cxx_api.h
  HINTS ${_ort_hints}
  PATH_SUFFIXES include include/onnxruntime include/onnxruntime/core/session build/native/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(WIN32)
  # The DLL is what the program opens; no import library is needed.
  find_file(ONNXRUNTIME_DLL onnxruntime.dll
    HINTS ${_ort_hints}
    PATH_SUFFIXES bin lib runtimes/win-x64/native
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  set(ONNXRUNTIME_RUNTIME_LIBRARY ${ONNXRUNTIME_DLL})
else()
  find_library(ONNXRUNTIME_LIBRARY onnxruntime
    HINTS ${_ort_hints}
    PATH_SUFFIXES lib lib64 runtimes/linux-x64/native
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  set(ONNXRUNTIME_RUNTIME_LIBRARY ${ONNXRUNTIME_LIBRARY})
endif()
if(NOT ONNXRUNTIME_INCLUDE_DIR OR NOT ONNXRUNTIME_RUNTIME_LIBRARY)
  message(FATAL_ERROR "ONNX Runtime not found (looked in: ${_ort_hints}). "
                      "Run scripts/setup.sh or set ONNXRUNTIME_ROOT.")
endif()
message(STATUS "ONNX Runtime: ${ONNXRUNTIME_RUNTIME_LIBRARY}")

# The headers only: no program links ONNX Runtime. The recognition library opens it at run time
# (client/augment_recognition/onnxruntime_library.h): beside the executable, where it is
# installed, else at ONNXRUNTIME_RUNTIME_LIBRARY, so that a missing or broken library leaves OCR
# unavailable instead of stopping the program from starting.
add_library(onnxruntime::headers INTERFACE IMPORTED GLOBAL)
set_target_properties(onnxruntime::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${ONNXRUNTIME_INCLUDE_DIR})

# What is installed beside the executable: the library's own file (a release's
# libonnxruntime.so is a chain of symbolic links) under the name the program looks for.
get_filename_component(ONNXRUNTIME_RUNTIME_NAME ${ONNXRUNTIME_RUNTIME_LIBRARY} NAME)
file(REAL_PATH ${ONNXRUNTIME_RUNTIME_LIBRARY} ONNXRUNTIME_RUNTIME_FILE)
set(ONNXRUNTIME_RUNTIME_FILES ${ONNXRUNTIME_RUNTIME_FILE})

# Windows: puts the DLL beside a program of the build tree too, where the installed program has it.
function(lanzhou_onnxruntime_beside target)
  if(WIN32)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ONNXRUNTIME_RUNTIME_FILE}
              $<TARGET_FILE_DIR:${target}>/${ONNXRUNTIME_RUNTIME_NAME}
      VERBATIM)
  endif()
endfunction()
