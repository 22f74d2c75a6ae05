# The floating-point Vorbis backend calls libvorbis.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VORBIS REQUIRED IMPORTED_TARGET vorbis ogg)
target_link_libraries(${LIBRARY_TARGET} PUBLIC PkgConfig::VORBIS)
