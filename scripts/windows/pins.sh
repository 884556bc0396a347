# Debian source packages of the players' Windows build: version, and the SHA-256 of its .dsc
# (which in turn lists the digests of the tarballs; dpkg-source checks them on extraction).
# Where the security pool's newest revision is not served, the previous one is pinned.
# qt6-base must be the version of the host's qt6-base-dev-tools: its moc, rcc and uic are used.
WIN_SOURCES=(
    # name            version                         .dsc SHA-256
    "nlohmann-json3   3.11.2-2                        70bec2cd47a992e0fcf5b92d820d264b871c15278cce68edcc05dbb579d795a0"
    "icu              72.1-3+deb12u1                  8fd50a21664422b2dd5df4e20175dce3396c89a3a85363db26dd4529bba62a92"
    "openssl          3.0.20-1~deb12u2                a614474a2773c23b10c0d65f4eccbcf93fdac4749afb7c26d76e1b0340154d3d"
    "libjpeg-turbo    1:2.1.5-2                       d718ead0dfbcbc8523665c02a7f7152e31039ded641d022868722623bb3b486d"
    "libpng1.6        1.6.39-2+deb12u5                7b86211030a34deb6b0a2cd7e1d9db0fe92443fd30cab537fb89b1e7f7c9f188"
    "curl             7.88.1-10+deb12u15              2744f12e3aef161c0361743fa1b318296b122e566e47f381e4a63320fbcc23f4"
    "opencv           4.6.0+dfsg-12                   66d014c59f65ed670ee05d5695e5c0a500fa7ce2539a32bfa15ef5a9da2a4ffd"
    "imagemagick      8:6.9.11.60+dfsg-1.6+deb12u11   bc7cfc2484b72d4791be7785a0a251c8d55508975f70d794bd14cee73d06caef"
    "qt6-base         6.4.2+dfsg-10                   1b4b5c8610a553d4211fa81e268b1a3b0a6339ae5444fdb7e60d7616da651970"
)
