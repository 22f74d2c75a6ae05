# The zlib service calls the system's zlib.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
target_link_libraries(${LIBRARY_TARGET} PUBLIC PkgConfig::ZLIB)
