# The Matroska parser inflates compressed codec private data and frames with zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(${LIBRARY_TARGET} PUBLIC ZLIB::ZLIB)
