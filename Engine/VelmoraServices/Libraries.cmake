# The heap behind the memory manager: mimalloc in optimised builds without sanitizers
# (faster for the small blocks the pool cannot take), glibc malloc otherwise, so that
# AddressSanitizer and ThreadSanitizer see every block. Only the memory manager calls
# mimalloc (mi_malloc, mi_free); libc is named first on the link line (as needed or not),
# so that the process's malloc and free, which mimalloc also exports, stay glibc's.
option(VELMORA_MIMALLOC "Use mimalloc behind the memory manager in optimised builds" ON)
if(VELMORA_MIMALLOC AND NOT VELMORA_SANITIZE AND NOT VELMORA_TSAN AND NOT VELMORA_FUZZ
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  find_package(mimalloc CONFIG QUIET)
  if(mimalloc_FOUND)
    target_compile_definitions(${LIBRARY_TARGET} PRIVATE VELMORA_HEAP_MIMALLOC=1)
    target_link_libraries(${LIBRARY_TARGET} PUBLIC "-Wl,--push-state,--no-as-needed,-lc,--pop-state" mimalloc)
  endif()
endif()
