# The Vorbis codec hands libogg's packet record to its backend.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OGG REQUIRED IMPORTED_TARGET ogg)
target_link_libraries(${LIBRARY_TARGET} PUBLIC PkgConfig::OGG)
