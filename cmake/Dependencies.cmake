# Outside libraries of the platform layer and the shared foundation.
find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)
target_link_libraries(kirvaplatform PUBLIC SQLite::SQLite3 Threads::Threads ${CMAKE_DL_LIBS})
# Ciphers and digests, zlib streams, and the kernel keyring of the shared foundation.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(ZLIB REQUIRED)
pkg_check_modules(KEYUTILS REQUIRED IMPORTED_TARGET libkeyutils)
target_link_libraries(kirvaplatform PUBLIC OpenSSL::Crypto ZLIB::ZLIB PkgConfig::KEYUTILS)

# The scans database: libpq for PostgreSQL, and the schema of db/ compiled in
# so a new catalog can be created wherever the program runs.
pkg_check_modules(LIBPQ REQUIRED IMPORTED_TARGET libpq)
target_link_libraries(kirvaplatform PUBLIC PkgConfig::LIBPQ)
kirva_embed_sql(schema.sql SchemaSql.h schema)
target_include_directories(kirvaplatform PUBLIC ${CMAKE_BINARY_DIR})

# Web access: libcurl (OpenSSL) for HTTP and HTTPS, Boost.Regex for the pattern rules.
find_package(CURL REQUIRED)
find_package(Boost REQUIRED COMPONENTS regex)
target_link_libraries(kirvaplatform PUBLIC CURL::libcurl Boost::regex)

# XML documents and XSL transformations.
pkg_check_modules(LIBXSLT REQUIRED IMPORTED_TARGET libxslt)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(kirvaplatform PUBLIC PkgConfig::LIBXSLT PkgConfig::LIBXML2)
