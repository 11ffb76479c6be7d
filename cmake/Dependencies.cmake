# Outside libraries of the platform layer and the shared foundation.
find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)
target_link_libraries(kirvaplatform PUBLIC SQLite::SQLite3 Threads::Threads ${CMAKE_DL_LIBS})
