# The loader tests read the skin archive the build makes into the resources folder.
add_dependencies(${TEST_TARGET} velmora_resources)
