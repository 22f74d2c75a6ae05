# The PNG codec runs on libpng.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(${LIBRARY_TARGET} PUBLIC PkgConfig::LIBPNG)
