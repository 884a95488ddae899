/*
 * Compresses and decompresses gzip in memory through Boost.Iostreams filter chains. Decompression
 * reads in 64 KiB chunks and stops with std::length_error before the output exceeds a limit.
 * Library stream errors are turned into std::runtime_error with the library's message attached.
 */
#include "Gzip.h"

#include <array>
#include <ios>
#include <stdexcept>

#include <boost/iostreams/copy.hpp>
#include <boost/iostreams/device/array.hpp>
#include <boost/iostreams/device/back_inserter.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>

std::string gzip(const std::string& bytes) {
  namespace io = boost::iostreams;
  std::string out;
  io::filtering_ostream stream;
  stream.push(io::gzip_compressor(io::gzip_params(io::gzip::best_compression)));
  stream.push(io::back_inserter(out));
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // reset flushes and closes the chain, so the compressor writes its last block and trailer into
  // `out` before it is returned.
  stream.reset();
  return out;
}

std::string gunzip(const std::string& bytes, std::size_t maxBytes) {
  namespace io = boost::iostreams;
  std::string out;
  try {
    io::filtering_istream stream;
    stream.push(io::gzip_decompressor());
    stream.push(io::array_source(bytes.data(), bytes.size()));
    // With badbit raising exceptions, a read failure or damaged data interrupts the loop and does
    // not pass as an ordinary end of input.
    stream.exceptions(std::ios::badbit);
    std::array<char, 65536> chunk;
    // The loop ends once a read comes up short and sets eof and fail. The bytes of that short read
    // are still appended.
    while (stream) {
      stream.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      const auto got = static_cast<std::size_t>(stream.gcount());
      // A few kilobytes of gzip can unpack to gigabytes: stop at the limit.
      if (got > maxBytes - out.size()) throw std::length_error("gzip stream unpacks to more than the limit");
      out.append(chunk.data(), got);
    }
  } catch (const io::gzip_error& e) {
    throw std::runtime_error(std::string("gzip stream damaged (") + e.what() + ")");
  } catch (const std::ios_base::failure& e) {
    throw std::runtime_error(std::string("gzip stream unreadable (") + e.what() + ")");
  }
  return out;
}

// The largest possible string size as the limit means the size check never triggers.
std::string gunzip(const std::string& bytes) { return gunzip(bytes, std::string().max_size()); }
