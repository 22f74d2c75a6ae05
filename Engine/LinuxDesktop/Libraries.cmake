# The desktop layer calls SDL2 (window, events), OpenGL (video drawing) and FreeType with
# fontconfig (text).
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(GL REQUIRED IMPORTED_TARGET gl)
pkg_check_modules(FONTS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
target_link_libraries(${LIBRARY_TARGET} PUBLIC PkgConfig::SDL2 PkgConfig::GL PkgConfig::FONTS)
