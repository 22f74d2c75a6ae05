# The desktop layer calls SDL2 (window, events) and OpenGL (video drawing).
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(GL REQUIRED IMPORTED_TARGET gl)
target_link_libraries(${LIBRARY_TARGET} PUBLIC PkgConfig::SDL2 PkgConfig::GL)
