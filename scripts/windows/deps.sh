# The libraries of the players' Windows build, cross-built with MinGW-w64 from Debian's source
# packages into one prefix. Sourced by scripts/build-windows.sh, which sets ROOT, WIN, PREFIX,
# TOOLCHAIN, JOBS and the log/die helpers.
#
# Each library has a recipe `recipe_NAME SRC BUILD STAGE`: it configures and builds the source in
# SRC inside BUILD and installs into STAGE (a DESTDIR whose $PREFIX tree is then copied into the
# prefix). A library is rebuilt only when its key changes: its pin, its recipe's text, the
# compiler, the toolchain file, or the key of a library it is built against.

HOST=x86_64-w64-mingw32
MINGW_SYSROOT=/usr/$HOST
# zlib is Debian's libz-mingw-w64-dev, linked statically everywhere (no zlib1.dll to ship).
ZLIB_STATIC=(-DZLIB_LIBRARY=$MINGW_SYSROOT/lib/libz.a -DZLIB_INCLUDE_DIR=$MINGW_SYSROOT/include)

# Libraries in build order, each with those it is built against.
WIN_LIBRARIES=(nlohmann-json3 icu openssl libjpeg-turbo libpng1.6 curl opencv imagemagick qt6-base)
declare -A WIN_DEPENDS=(
    [opencv]="libjpeg-turbo libpng1.6"
)

cmake_library() {  # SRC BUILD STAGE cmake-args...
    local src=$1 build=$2 stage=$3
    shift 3
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$PREFIX" "$@" >"$build.configure.log" 2>&1 ||
        { tail -40 "$build.configure.log" >&2; return 1; }
    cmake --build "$build" -j "$JOBS" >"$build.build.log" 2>&1 || { tail -40 "$build.build.log" >&2; return 1; }
    DESTDIR="$stage" cmake --install "$build" >/dev/null
}

licence_files() {  # STAGE NAME FILE...: the library's licence texts and Debian's copyright file
    local stage=$1 name=$2
    shift 2
    local dir="$stage$PREFIX/share/licenses/$name"
    mkdir -p "$dir"
    cp "$@" "$dir/"
}

recipe_nlohmann-json3() {
    cmake_library "$1" "$2" "$3" -DJSON_BuildTests=OFF -DJSON_Install=ON
    licence_files "$3" nlohmann-json "$1/LICENSE.MIT" "$1/debian/copyright"
}

recipe_icu() {
    cmake_library "$ROOT/scripts/windows/icu" "$2" "$3" -DICU_SOURCE="$1/source"
    # A static library: the headers must not ask for its functions from a DLL.
    local platform="$3$PREFIX/include/unicode/platform.h"
    { printf '#ifndef U_STATIC_IMPLEMENTATION\n#define U_STATIC_IMPLEMENTATION\n#endif\n'; cat "$platform"; } \
        >"$platform.new" && mv "$platform.new" "$platform"
    licence_files "$3" icu "$1/LICENSE" "$1/debian/copyright"
}

recipe_openssl() {
    # libcrypto only (SHA-256 and Base64), as a DLL.
    (cd "$2" && CC=gcc-posix perl "$1/Configure" mingw64 --cross-compile-prefix=$HOST- \
        --prefix="$PREFIX" --libdir=lib shared no-tests no-engine no-module >configure.log 2>&1 &&
        make -j "$JOBS" build_libs >build.log 2>&1 &&
        make install_dev DESTDIR="$3" >install.log 2>&1) || { tail -40 "$2"/*.log >&2; return 1; }
    rm -f "$3$PREFIX"/bin/libssl*.dll "$3$PREFIX"/lib/libssl*
    licence_files "$3" openssl "$1/LICENSE.txt" "$1/debian/copyright"
}

recipe_libjpeg-turbo() {
    cmake_library "$1" "$2" "$3" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF \
        -DWITH_SIMD=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    licence_files "$3" libjpeg-turbo "$1/LICENSE.md" "$1/README.ijg" "$1/debian/copyright"
}

recipe_libpng1.6() {
    cmake_library "$1" "$2" "$3" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF "${ZLIB_STATIC[@]}"
    rm -rf "$3$PREFIX/bin"  # its command-line tools
    licence_files "$3" libpng "$1/LICENSE" "$1/debian/copyright"
}

recipe_curl() {
    cmake_library "$1" "$2" "$3" -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
        -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_ZLIB=ON "${ZLIB_STATIC[@]}" \
        -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF \
        -DCURL_USE_LIBPSL=OFF -DENABLE_MANUAL=OFF -DCURL_DISABLE_LDAP=ON
    licence_files "$3" curl "$1/COPYING" "$1/debian/copyright"
}

recipe_opencv() {
    # core, imgproc and imgcodecs (PNG and JPEG) as DLLs; Debian's source has no bundled
    # third-party folder, so libpng and libjpeg come from the prefix.
    cmake_library "$1" "$2" "$3" -DBUILD_LIST=core,imgproc,imgcodecs -DBUILD_SHARED_LIBS=ON \
        -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOCS=OFF -DBUILD_opencv_apps=OFF \
        -DBUILD_JAVA=OFF -DBUILD_opencv_python3=OFF -DBUILD_ZLIB=OFF -DBUILD_PNG=OFF -DBUILD_JPEG=OFF \
        -DWITH_PNG=ON -DWITH_JPEG=ON -DWITH_TIFF=OFF -DWITH_WEBP=OFF -DWITH_OPENJPEG=OFF -DWITH_JASPER=OFF \
        -DWITH_OPENEXR=OFF -DWITH_IMGCODEC_HDR=OFF -DWITH_IMGCODEC_SUNRASTER=OFF -DWITH_IMGCODEC_PXM=OFF \
        -DWITH_IMGCODEC_PFM=OFF -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_LAPACK=OFF -DWITH_EIGEN=OFF \
        -DWITH_OPENCL=OFF -DWITH_DSHOW=OFF -DWITH_MSMF=OFF -DWITH_FFMPEG=OFF -DWITH_GSTREAMER=OFF \
        -DWITH_PROTOBUF=OFF -DWITH_QUIRC=OFF -DWITH_ADE=OFF -DWITH_VTK=OFF -DWITH_1394=OFF -DWITH_WIN32UI=OFF \
        -DWITH_DIRECTX=OFF -DWITH_OPENMP=OFF -DWITH_PTHREADS_PF=ON -DOPENCV_GENERATE_PKGCONFIG=OFF \
        -DOPENCV_SKIP_PYTHON_LOADER=ON -DBUILD_WITH_STATIC_CRT=OFF -DCPU_BASELINE=SSE3 \
        -DPNG_LIBRARY="$PREFIX/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$PREFIX/include" \
        -DJPEG_LIBRARY="$PREFIX/lib/libjpeg.a" -DJPEG_INCLUDE_DIR="$PREFIX/include" "${ZLIB_STATIC[@]}"
    licence_files "$3" opencv "$1/LICENSE" "$1/debian/copyright"
}

recipe_imagemagick() {
    # MagickWand without delegates: the assistant hands it raw pixels and takes raw pixels back.
    local src=$1
    # Debian's patches leave configure.ac newer than configure; make must not regenerate it.
    find "$src" \( -name configure.ac -o -name 'Makefile.am' -o -name aclocal.m4 -o -name '*.m4' \
        -o -name Makefile.in -o -name configure -o -name config.h.in \) -exec touch -d '2000-01-01' {} +
    find "$src" \( -name Makefile.in -o -name configure -o -name config.h.in \) -exec touch -d '2000-01-02' {} +
    # Debian's security patches added a Windows branch to realpath_utf8() that was never compiled.
    sed -i -e 's/utf8_length,$/utf8_length;/' -e 's/AcquireQuantumMeory/AcquireQuantumMemory/' \
        -e 's/if (full_path == NULL);/if (full_path == NULL)/' "$src/magick/utility-private.h"
    (cd "$2" && CC=$HOST-gcc-posix CXX=$HOST-g++-posix lt_cv_deplibs_check_method=pass_all \
        "$src/configure" --host=$HOST --prefix="$PREFIX" --enable-shared --disable-static \
        --without-modules --with-quantum-depth=16 --disable-hdri --disable-openmp --disable-opencl \
        --disable-docs --without-magick-plus-plus --without-perl --without-x --without-utilities \
        --without-bzlib --without-zlib --without-zstd --without-lzma --without-png --without-jpeg \
        --without-tiff --without-webp --without-openjp2 --without-jbig --without-lcms --without-lqr \
        --without-fftw --without-fontconfig --without-freetype --without-raqm --without-gslib \
        --without-gvc --without-heic --without-djvu --without-openexr --without-pango --without-raw \
        --without-rsvg --without-wmf --without-xml --without-flif --without-dps --without-fpx \
        >configure.log 2>&1 &&
        make -j "$JOBS" LIBS="-lws2_32" >build.log 2>&1 &&
        make install DESTDIR="$3" >install.log 2>&1) || { tail -40 "$2"/*.log >&2; return 1; }
    rm -rf "$3$PREFIX/share/doc" "$3$PREFIX/share/man"
    licence_files "$3" imagemagick "$src/LICENSE" "$src/NOTICE" "$src/debian/copyright"
}

recipe_qt6-base() {
    # Shared Core, Gui, Widgets and Network with the host's moc, rcc and uic (the same version);
    # schannel for TLS, the bundled image, font and regex libraries.
    cmake_library "$1" "$2" "$3" -DBUILD_SHARED_LIBS=ON \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_schannel=ON -DINPUT_openssl=no -DFEATURE_openssl=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_doubleconversion=OFF \
        -DFEATURE_icu=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_testlib=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_androiddeployqt=OFF -DFEATURE_direct2d1_1=OFF
    licence_files "$3" qtbase "$1"/LICENSES/*.txt "$1/debian/copyright"
}
