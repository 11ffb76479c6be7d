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
set(kirva_schema_header ${CMAKE_BINARY_DIR}/generated/db/SchemaSql.h)
file(READ ${CMAKE_SOURCE_DIR}/db/sqlite/schema.sql kirva_schema_sqlite)
file(READ ${CMAKE_SOURCE_DIR}/db/postgresql/schema.sql kirva_schema_postgres)
file(CONFIGURE OUTPUT ${kirva_schema_header} CONTENT
  "// Generated from db/*/schema.sql.\n#pragma once\nnamespace kvtdb::schema {\ninline constexpr const char* kSqlite = R\"kirvasql(@kirva_schema_sqlite@)kirvasql\";\ninline constexpr const char* kPostgres = R\"kirvasql(@kirva_schema_postgres@)kirvasql\";\n}\n" @ONLY)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/db/sqlite/schema.sql ${CMAKE_SOURCE_DIR}/db/postgresql/schema.sql)
target_include_directories(kirvaplatform PUBLIC ${CMAKE_BINARY_DIR})

# Web access: libcurl (OpenSSL) for HTTP and HTTPS, Boost.Regex for the pattern rules.
find_package(CURL REQUIRED)
find_package(Boost REQUIRED COMPONENTS regex)
target_link_libraries(kirvaplatform PUBLIC CURL::libcurl Boost::regex)

# XML documents and XSL transformations.
pkg_check_modules(LIBXSLT REQUIRED IMPORTED_TARGET libxslt)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
target_link_libraries(kirvaplatform PUBLIC PkgConfig::LIBXSLT PkgConfig::LIBXML2)
