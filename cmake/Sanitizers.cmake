# LANZHOU_SANITIZE: every target of this build with AddressSanitizer and UndefinedBehaviorSanitizer.
# Any report ends the process (no recovery), so a finding always fails its test.
# LANZHOU_FUZZ: the libFuzzer targets of fuzz/ (clang only); every other target then carries the
# fuzzer's coverage hooks (-fsanitize=fuzzer-no-link), so the libraries the targets call are
# instrumented while the tests keep their own main.
# Prebuilt libraries (ONNX Runtime, the Debian packages) are not instrumented.
option(LANZHOU_SANITIZE "Build everything with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(LANZHOU_FUZZ "Build the libFuzzer targets in fuzz/ (clang)" OFF)

if(LANZHOU_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "LANZHOU_FUZZ needs clang (configure with CXX=clang++-14)")
endif()

if(LANZHOU_SANITIZE)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "LANZHOU_SANITIZE needs GCC or clang")
  endif()
  set(LANZHOU_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${LANZHOU_SANITIZER_FLAGS})
  add_link_options(${LANZHOU_SANITIZER_FLAGS})
  # -O1 with line tables gives whole stack traces and compiles far faster than -O2 -g.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -gline-tables-only -DNDEBUG")
  else()
    set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O1 -g1 -DNDEBUG")
  endif()
  # Timings under the sanitizers say nothing, and the Windows layer is cross-compiled for Wine.
  set(LANZHOU_BUILD_BENCH OFF)
endif()

if(LANZHOU_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
