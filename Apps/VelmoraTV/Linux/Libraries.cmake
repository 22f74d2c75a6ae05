# The shell runs on the desktop layer's SDL2 main loop.
target_link_libraries(${LIBRARY_TARGET} PUBLIC PkgConfig::SDL2)
