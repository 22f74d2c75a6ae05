# The table is read where the build copies it (share/velmoratv).
add_dependencies(${TEST_TARGET} velmora_resources)
