# System libraries, all from Debian packages (scripts/install-deps.sh installs them).
set(Boost_NO_WARN_NEW_VERSIONS ON)
find_package(Boost 1.74 REQUIRED COMPONENTS
  program_options system filesystem serialization date_time iostreams thread)
# Boost 1.74's property tree still includes <boost/bind.hpp>, which prints a
# deprecation note in every file that reads JSON; this keeps the old names and
# the build output readable.
add_compile_definitions(BOOST_BIND_GLOBAL_PLACEHOLDERS)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
# Every JSON document: the web API, Virtual Radar Server answers, the store's
# answers and the feeds' json records (header only).
find_package(nlohmann_json 3.10 REQUIRED)

find_path(RTLSDR_INCLUDE_DIR rtl-sdr.h REQUIRED)
find_library(RTLSDR_LIBRARY NAMES rtlsdr REQUIRED)
add_library(kx_rtlsdr INTERFACE)
target_include_directories(kx_rtlsdr INTERFACE ${RTLSDR_INCLUDE_DIR})
add_library(kx_rtlsdr_headers INTERFACE)
target_include_directories(kx_rtlsdr_headers INTERFACE ${RTLSDR_INCLUDE_DIR})
target_link_libraries(kx_rtlsdr INTERFACE ${RTLSDR_LIBRARY})

find_path(LODEPNG_INCLUDE_DIR lodepng.h REQUIRED)
find_library(LODEPNG_LIBRARY NAMES lodepng REQUIRED)
add_library(kx_lodepng INTERFACE)
target_include_directories(kx_lodepng INTERFACE ${LODEPNG_INCLUDE_DIR})
target_link_libraries(kx_lodepng INTERFACE ${LODEPNG_LIBRARY})

# Boost.Asio without the deprecated names, so the code stays on io_context.
add_library(kx_asio INTERFACE)
target_link_libraries(kx_asio INTERFACE Boost::boost Boost::system Threads::Threads)
target_compile_definitions(kx_asio INTERFACE BOOST_ASIO_NO_DEPRECATED)

# libmosquitto, the MQTT client of the network outputs (Debian libmosquitto-dev).
find_path(MOSQUITTO_INCLUDE_DIR mosquitto.h REQUIRED)
find_library(MOSQUITTO_LIBRARY NAMES mosquitto REQUIRED)
add_library(kx_mosquitto INTERFACE)
target_include_directories(kx_mosquitto INTERFACE ${MOSQUITTO_INCLUDE_DIR})
target_link_libraries(kx_mosquitto INTERFACE ${MOSQUITTO_LIBRARY})
