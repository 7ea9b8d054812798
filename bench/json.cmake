find_package(nlohmann_json REQUIRED)
vel_bench(json_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/json_bench.cpp LIBS pax nlohmann_json::nlohmann_json)
