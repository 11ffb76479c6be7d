# Outside libraries of the platform layer and the shared foundation.
find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)
target_link_libraries(kirvaplatform PUBLIC SQLite::SQLite3 Threads::Threads ${CMAKE_DL_LIBS})
# Ciphers and digests, zlib streams, and the kernel keyring of the shared foundation.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(ZLIB REQUIRED)
pkg_check_modules(KEYUTILS REQUIRED IMPORTED_TARGET libkeyutils)
target_link_libraries(kirvaplatform PUBLIC OpenSSL::Crypto ZLIB::ZLIB PkgConfig::KEYUTILS)
