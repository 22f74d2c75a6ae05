# The desktop layer calls SDL2 (window, events, sound), OpenGL (video drawing), FreeType
# with fontconfig (text), libsecret (the desktop's secret service), libcrypto (the
# application's hash of the machine id), Xlib (the pointer's place on the screen, the X
# events SDL does not pass on, refused requests: X11*.cpp) and ALSA (only to keep its own
# error printing off stderr).
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(GL REQUIRED IMPORTED_TARGET gl)
pkg_check_modules(FONTS REQUIRED IMPORTED_TARGET freetype2 fontconfig)
pkg_check_modules(SECRET REQUIRED libsecret-1)
pkg_check_modules(XLIB REQUIRED x11)
pkg_check_modules(ALSA REQUIRED alsa)
target_link_libraries(${LIBRARY_TARGET} PUBLIC PkgConfig::SDL2 PkgConfig::GL PkgConfig::FONTS)
# Private: its GLib headers stay out of every other target's flags.
target_include_directories(${LIBRARY_TARGET} SYSTEM PRIVATE ${SECRET_INCLUDE_DIRS})
target_link_libraries(${LIBRARY_TARGET} PRIVATE ${SECRET_LINK_LIBRARIES})
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(${LIBRARY_TARGET} PUBLIC OpenSSL::Crypto)
target_include_directories(${LIBRARY_TARGET} SYSTEM PRIVATE ${XLIB_INCLUDE_DIRS})
target_link_libraries(${LIBRARY_TARGET} PRIVATE ${XLIB_LINK_LIBRARIES})
target_include_directories(${LIBRARY_TARGET} SYSTEM PRIVATE ${ALSA_INCLUDE_DIRS})
target_link_libraries(${LIBRARY_TARGET} PRIVATE ${ALSA_LINK_LIBRARIES})
# The program's own XGetGeometry (X11Errors.cpp) stands in for Xlib's in the GL driver too,
# which finds it only among the executable's exported symbols.
target_link_options(${LIBRARY_TARGET} INTERFACE "LINKER:--export-dynamic-symbol=XGetGeometry")
