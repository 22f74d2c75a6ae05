# The MP3 module calls libmad.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MAD REQUIRED IMPORTED_TARGET mad)
target_link_libraries(${LIBRARY_TARGET} PUBLIC PkgConfig::MAD)
