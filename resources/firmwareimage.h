#pragma once
// Layout of the firmware image "tarnwick.fw" that the firmware update hands
// to the update tool. The image is our own: a 64-byte header that describes
// it, followed by the payload. All numbers are little-endian.
//
//   offset size  field
//        0    4  magic "KVFW"
//        4    2  header format version (1)
//        6    2  header size (64)
//        8    4  size of the whole image in bytes
//       12    4  offset of the payload (= header size)
//       16    4  size of the payload in bytes
//       20    4  CRC-32 of the payload
//       24   16  model family, ASCII, zero-padded
//       40   16  firmware version the image installs, ASCII, zero-padded
//       56    4  build date as the decimal number YYYYMMDD
//       60    4  CRC-32 of header bytes 0 to 59
//
// CRC-32 is the common reflected polynomial 0xEDB88320 with initial value
// and final xor 0xFFFFFFFF (the checksum of "123456789" is 0xCBF43926).
#include <QtEndian>
#include <cstddef>
#include <cstdint>
#include <zlib.h>

namespace kavrofw {

constexpr char kMagic[4] = {'K', 'V', 'F', 'W'};
constexpr uint16_t kHeaderVersion = 1;
constexpr uint32_t kHeaderSize = 64;
constexpr uint32_t kImageSize = 593920;
constexpr uint32_t kPayloadSize = kImageSize - kHeaderSize;

constexpr size_t kOffMagic = 0;
constexpr size_t kOffHeaderVersion = 4;
constexpr size_t kOffHeaderSize = 6;
constexpr size_t kOffImageSize = 8;
constexpr size_t kOffPayloadOffset = 12;
constexpr size_t kOffPayloadSize = 16;
constexpr size_t kOffPayloadCrc = 20;
constexpr size_t kOffFamily = 24;
constexpr size_t kOffVersion = 40;
constexpr size_t kOffBuildDate = 56;
constexpr size_t kOffHeaderCrc = 60;
constexpr size_t kTextField = 16;

constexpr const char *kFamily = "TARNWICK";
constexpr const char *kVersion = "2.2.0.1S";
constexpr uint32_t kBuildDate = 20240618;

// zlib's CRC-32 is the one the header describes.
inline uint32_t crc32(const unsigned char *data, size_t size)
{
    return uint32_t(::crc32_z(0L, data, size));
}

inline uint32_t readU32(const unsigned char *p) { return qFromLittleEndian<quint32>(p); }
inline uint16_t readU16(const unsigned char *p) { return qFromLittleEndian<quint16>(p); }

}  // namespace kavrofw
