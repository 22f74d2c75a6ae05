# The JPEG codec runs on libjpeg-turbo.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
target_link_libraries(${LIBRARY_TARGET} PUBLIC PkgConfig::LIBJPEG)
