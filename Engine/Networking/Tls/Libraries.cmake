# TLS through OpenSSL 3 (libssl-dev).
find_package(OpenSSL 3 REQUIRED)
target_link_libraries(${LIBRARY_TARGET} PUBLIC OpenSSL::SSL OpenSSL::Crypto)
