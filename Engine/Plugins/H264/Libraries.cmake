# The module over FFmpeg calls libavcodec's H.264 decoder (ffmpegH264Decoder/v2wrap).
find_package(PkgConfig REQUIRED)
pkg_check_modules(H264AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
target_link_libraries(${LIBRARY_TARGET} PUBLIC PkgConfig::H264AVCODEC)
