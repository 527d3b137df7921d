/*
 * Assembles in memory the fixed-size binary blocks a drive would return. The ATA IDENTIFY builder
 * keeps 256 words in host order and turns them into bytes in bytes(), while the S.M.A.R.T. and
 * NVMe builders write straight into an array of the final size. Setters on the same field
 * overwrite each other, so a later call wins, but S.M.A.R.T. entries are appended through a
 * running entry counter. Checksums are worked out in bytes() on a copy, after the other bytes are
 * in place, so a builder can be read and then changed further.
 */
#include "platform/sim/blockbuilder.h"

#include <QtEndian>

#include <cstring>

namespace sim {

namespace {
// Table layout shared by SmartData and SmartThresholds: entry n starts at 2 + 12 * n, so the last
// one (n = 29) starts at 350 and the table ends at byte 361.
constexpr int kEntryCount = 30;
constexpr int kEntrySize = 12;
constexpr int kEntryOffset = 2;

// Guards the byte writes: one outside the block is dropped, so a block keeps the length it was
// created with.
bool validOffset(const QByteArray &block, int offset)
{
    return offset >= 0 && offset < block.size();
}
} // namespace

// Adds every byte but the last modulo 256 and returns the two's complement. The last byte is the
// checksum's own slot, so its old content has no effect. A S.M.A.R.T. block holding just revision
// 0x0010 sums to 0x10 and gets 0xF0.
uint8_t blockChecksum(const QByteArray &block)
{
    uint8_t sum = 0;
    for (int i = 0; i < block.size() - 1; ++i)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(block[i]));
    // A sum of 0 gives 0x100, which the cast brings back to 0.
    return static_cast<uint8_t>(0x100 - sum);
}

// Stores the low byteCount bytes of value, lowest first: 0x1234 with a count of 2 becomes 34 12.
// Higher bytes are dropped without notice, a count above 8 acts as 8, and the copy stops at the
// first offset outside the block, so a field crossing the end is cut there.
void putLittleEndian(QByteArray &block, int offset, uint64_t value, int byteCount)
{
    uchar bytes[8];
    qToLittleEndian<quint64>(value, bytes);
    for (int i = 0; i < byteCount && i < 8 && validOffset(block, offset + i); ++i)
        block[offset + i] = static_cast<char>(bytes[i]);
}

// ---------------------------------------------------------------- IDENTIFY

AtaIdentify::AtaIdentify()
{
    // The array has no initializer of its own, and bit() and sata() modify what a word already
    // holds, so the words must start at zero.
    std::memset(m_words, 0, sizeof(m_words));
}

AtaIdentify AtaIdentify::sataDrive(const QString &model, const QString &serial,
                                   const QString &firmware, uint64_t sectors, bool ssd)
{
    AtaIdentify id;
    // Order matters where word() and bit setters meet, because word() replaces all sixteen bits.
    // Word 53 is set to 0x0006 first, then geometryOf() raises bit 0 and leaves 0x0007. The 28-bit
    // count stops at 0x0FFFFFFF (268,435,455 sectors); a larger drive shows its full size in words
    // 100-103 alone.
    id.word(0, 0x0040) // fixed device, not removable
        .model(model)
        .serial(serial)
        .firmware(firmware)
        .word(49, 0x0300) // LBA and DMA supported
        .word(53, 0x0006)
        .geometryOf(sectors)
        .sectors28(sectors > 0x0FFFFFFF ? 0x0FFFFFFF : static_cast<uint32_t>(sectors))
        .sectors48(sectors)
        .majorVersionUpTo(10) // ATA-... up to ACS-3
        .minorVersion(0x006D)
        .smart(true)
        .bit(83, 14) // words 82-84 valid
        .word(84, 0x4000)
        .word(87, 0x4000)
        .bit(86, 10)
        .sata(3, 3)
        .ncq(true)
        .ultraDma(6, 6)
        .word(106, 0x4000);
    if (ssd)
        id.rotationRate(1).trim(true);
    else
        id.rotationRate(7200).bufferSectors(0x8000); // 16 MiB
    return id;
}

// Fills byteLength / 2 words from firstWord without a range check, so callers must pass a field
// that fits in the 256 words. Lengths count bytes after UTF-8 conversion, not characters. The text
// "KV" becomes the word 0x4B56, which bytes() stores as 56 4B, so the block reads "VK".
AtaIdentify &AtaIdentify::text(int firstWord, int byteLength, const QByteArray &bytes, bool pad)
{
    // Cutting and then padding gives exactly byteLength bytes. The loop below relies on that to
    // read two bytes per word, and it also wipes a longer text set earlier.
    QByteArray field = bytes.left(byteLength);
    if (pad)
        field = field.leftJustified(byteLength, ' ');
    else
        field = field.leftJustified(byteLength, '\0');
    // ATA strings are sent with the first character in the high byte of
    // each word; stored little-endian that swaps every pair of bytes.
    for (int w = 0; w < byteLength / 2; ++w)
        m_words[firstWord + w] = qFromBigEndian<quint16>(field.constData() + 2 * w);
    return *this;
}

AtaIdentify &AtaIdentify::model(const QString &t) { return text(27, 40, t.toUtf8(), true); }
AtaIdentify &AtaIdentify::serial(const QString &t) { return text(10, 20, t.toUtf8(), true); }
AtaIdentify &AtaIdentify::firmware(const QString &t) { return text(23, 8, t.toUtf8(), true); }
AtaIdentify &AtaIdentify::modelBytes(const QByteArray &b) { return text(27, 40, b, false); }
AtaIdentify &AtaIdentify::serialBytes(const QByteArray &b) { return text(10, 20, b, false); }
AtaIdentify &AtaIdentify::firmwareBytes(const QByteArray &b) { return text(23, 8, b, false); }

// Replaces the whole word, including bits that other setters put there. An index outside 0-255 is
// ignored, so the chain goes on unchanged.
AtaIdentify &AtaIdentify::word(int index, uint16_t value)
{
    if (index >= 0 && index < 256)
        m_words[index] = value;
    return *this;
}

AtaIdentify &AtaIdentify::bit(int index, int bitNumber, bool on)
{
    if (index < 0 || index >= 256 || bitNumber < 0 || bitNumber > 15)
        return *this;
    // Bit 14 gives the mask 0x4000; the other fifteen bits of the word keep their value whether
    // the bit is set or cleared.
    const uint16_t mask = static_cast<uint16_t>(1u << bitNumber);
    m_words[index] = on ? static_cast<uint16_t>(m_words[index] | mask)
                        : static_cast<uint16_t>(m_words[index] & ~mask);
    return *this;
}

// Gives the word as a number, before bytes() lays it out. An index out of range reads as 0, just
// like a word never set, and the checksum word 255 is not visible here because it is computed in
// bytes().
uint16_t AtaIdentify::wordAt(int index) const
{
    return (index >= 0 && index < 256) ? m_words[index] : 0;
}

// Touches the default geometry alone. Called after geometryOf(), it leaves the current geometry in
// words 54-58 as it was.
AtaIdentify &AtaIdentify::geometry(uint16_t cylinders, uint16_t heads, uint16_t sectorsPerTrack)
{
    m_words[1] = cylinders;
    m_words[3] = heads;
    m_words[6] = sectorsPerTrack;
    return *this;
}

// Divides by 16 * 63 = 1008 sectors per cylinder and clamps the result to 1..16383. A drive of
// 937,703,088 sectors hits the upper limit; its current capacity is then 16383 * 1008 = 16,514,064
// = 0x00FBFC10, stored as 0xFC10 in word 57 and 0x00FB in word 58.
AtaIdentify &AtaIdentify::geometryOf(uint64_t sectors)
{
    const uint16_t heads = 16;
    const uint16_t sectorsPerTrack = 63;
    // A drive smaller than one cylinder still reports one: a zero word
    // would be no geometry at all.
    const uint64_t whole = sectors / (heads * sectorsPerTrack);
    const uint16_t cylinders = static_cast<uint16_t>(whole > 16383 ? 16383 : (whole == 0 ? 1 : whole));
    geometry(cylinders, heads, sectorsPerTrack);
    m_words[54] = cylinders;
    m_words[55] = heads;
    m_words[56] = sectorsPerTrack;
    const uint32_t current = uint32_t(cylinders) * heads * sectorsPerTrack;
    m_words[57] = static_cast<uint16_t>(current & 0xFFFF);
    m_words[58] = static_cast<uint16_t>(current >> 16);
    // Raises one bit and keeps the rest of word 53; a later word(53, ...) would have to include
    // bit 0 itself.
    return bit(53, 0);
}

AtaIdentify &AtaIdentify::sectors28(uint32_t count)
{
    m_words[60] = static_cast<uint16_t>(count & 0xFFFF);
    m_words[61] = static_cast<uint16_t>(count >> 16);
    return *this;
}

// Spreads all 64 bits over four words, lowest first, without masking to 48. For 1,000,215,216
// (0x3B9E12B0), word 100 is 0x12B0, word 101 is 0x3B9E and the other two are 0.
AtaIdentify &AtaIdentify::sectors48(uint64_t count)
{
    for (int i = 0; i < 4; ++i)
        m_words[100 + i] = static_cast<uint16_t>((count >> (16 * i)) & 0xFFFF);
    bit(83, 10);
    bit(86, 10);
    return *this;
}

// An argument of 10 sets bits 1 to 10, which is 0x07FE. Bits 0 and 15 stay clear whatever is
// passed, and an argument below 1 gives 0.
AtaIdentify &AtaIdentify::majorVersionUpTo(int highestBit)
{
    uint16_t v = 0;
    for (int b = 1; b <= highestBit && b <= 14; ++b)
        v = static_cast<uint16_t>(v | (1u << b));
    m_words[80] = v;
    return *this;
}

AtaIdentify &AtaIdentify::minorVersion(uint16_t code)
{
    m_words[81] = code;
    return *this;
}

// Moves both bits together. For a drive that supports the feature but has it switched off, clear
// word 85 bit 0 with bit() afterwards.
AtaIdentify &AtaIdentify::smart(bool supported)
{
    bit(82, 0, supported);
    bit(85, 0, supported);
    return *this;
}

// Clears bits 1-3 before writing them, so a second call replaces the first, while the NCQ bit in
// word 76 survives in either order. With (3, 3), word 76 gains 0x000E and word 77 gains 3 << 1 =
// 0x0006.
AtaIdentify &AtaIdentify::sata(int maxGen, int currentGen)
{
    uint16_t w76 = static_cast<uint16_t>(m_words[76] & ~0x000E);
    for (int g = 1; g <= maxGen && g <= 3; ++g)
        w76 = static_cast<uint16_t>(w76 | (1u << g));
    m_words[76] = w76;
    m_words[77] = static_cast<uint16_t>((m_words[77] & ~0x000E) | ((currentGen & 0x7) << 1));
    return *this;
}

// Rebuilds the whole word: supported modes in the low byte, the selected one in the high byte.
// With (6, 6) that is 0x007F | 0x4000 = 0x407F.
AtaIdentify &AtaIdentify::ultraDma(int maxMode, int selectedMode)
{
    uint16_t v = 0;
    for (int m = 0; m <= maxMode && m <= 6; ++m)
        v = static_cast<uint16_t>(v | (1u << m));
    if (selectedMode >= 0 && selectedMode <= 6)
        v = static_cast<uint16_t>(v | (1u << (8 + selectedMode)));
    m_words[88] = v;
    return *this;
}

// Clearing the high byte first keeps a single mode selected. Bits 0-2 are raised whichever mode is
// chosen, so mode 2 on an empty word gives 0x0407; a mode outside 0-2 leaves the word alone.
AtaIdentify &AtaIdentify::multiwordDmaSelected(int mode)
{
    if (mode >= 0 && mode <= 2)
        m_words[63] = static_cast<uint16_t>((m_words[63] & 0x00FF) | (1u << (8 + mode)) | 0x0007);
    return *this;
}

AtaIdentify &AtaIdentify::ncq(bool on) { return bit(76, 8, on); }
AtaIdentify &AtaIdentify::trim(bool on) { return bit(169, 0, on); }
AtaIdentify &AtaIdentify::deviceSleep(bool on) { return bit(78, 8, on); }

AtaIdentify &AtaIdentify::rotationRate(uint16_t rate)
{
    m_words[217] = rate;
    return *this;
}

// The two flags are independent, and passing false clears a bit set earlier.
AtaIdentify &AtaIdentify::apm(bool supported, bool enabled)
{
    bit(83, 3, supported);
    return bit(86, 3, enabled);
}

AtaIdentify &AtaIdentify::aam(bool supported, bool enabled)
{
    bit(83, 9, supported);
    return bit(86, 9, enabled);
}

// The low half goes to word 215 and the high half to 216. A count of 0 still raises bit 0 of word
// 214.
AtaIdentify &AtaIdentify::nvCache(uint32_t blocks)
{
    bit(214, 0, true);
    m_words[215] = static_cast<uint16_t>(blocks & 0xFFFF);
    m_words[216] = static_cast<uint16_t>(blocks >> 16);
    return *this;
}

AtaIdentify &AtaIdentify::bufferSectors(uint16_t count)
{
    m_words[21] = count;
    return *this;
}

// The mask keeps the caller from disturbing the two validity bits: 0x2003 becomes 0x6003.
AtaIdentify &AtaIdentify::sectorSizeWord(uint16_t lowBits)
{
    m_words[106] = static_cast<uint16_t>(0x4000 | (lowBits & 0x3FFF));
    return *this;
}

// From then on bytes() leaves word 255 as the caller set it, or zero.
AtaIdentify &AtaIdentify::withoutChecksum()
{
    m_checksum = false;
    return *this;
}

QByteArray AtaIdentify::bytes() const
{
    QByteArray block(512, '\0');
    for (int i = 0; i < 256; ++i)
        putLittleEndian(block, 2 * i, m_words[i], 2);
    if (m_checksum) {
        // The signature must be in place before the sum is taken, since byte 510 is part of it. An
        // otherwise empty block sums to 0xA5 and gets 0x5B. Both bytes replace whatever word(255,
        // ...) stored.
        block[510] = static_cast<char>(0xA5);
        block[511] = static_cast<char>(blockChecksum(block));
    }
    return block;
}

// ---------------------------------------------------------- S.M.A.R.T. data

SmartData::SmartData() : m_block(512, '\0')
{
    revision(0x0010);
}

// Entry layout: id at 0, flags at 1-2, current at 3, worst at 4, raw at 5-10, reserved at 11.
// Short raw data is filled up with zeros and longer data is cut. Ids are not compared, so adding
// one twice makes two entries.
SmartData &SmartData::attributeRaw(uint8_t id, uint8_t current, uint8_t worst,
                                   const QByteArray &raw6, uint16_t flags, uint8_t reserved)
{
    // Without this stop a 31st entry would run into the bytes from 362 on, which belong to other
    // fields.
    if (m_entries >= kEntryCount)
        return *this;
    const int o = kEntryOffset + kEntrySize * m_entries++;
    m_block[o] = static_cast<char>(id);
    putLittleEndian(m_block, o + 1, flags, 2);
    m_block[o + 3] = static_cast<char>(current);
    m_block[o + 4] = static_cast<char>(worst);
    for (int i = 0; i < 6; ++i)
        m_block[o + 5 + i] = i < raw6.size() ? raw6[i] : '\0';
    m_block[o + 11] = static_cast<char>(reserved);
    return *this;
}

SmartData &SmartData::attribute(uint8_t id, uint8_t current, uint8_t worst, uint64_t raw,
                                uint16_t flags, uint8_t reserved)
{
    QByteArray raw6(6, '\0');
    // Raw 33 becomes 21 00 00 00 00 00; bits above the low 48 are lost here.
    putLittleEndian(raw6, 0, raw, 6);
    return attributeRaw(id, current, worst, raw6, flags, reserved);
}

SmartData &SmartData::emptyEntry()
{
    if (m_entries < kEntryCount) {
        // The slot is used up and cleared, including bytes that byteAt() had put there.
        const int o = kEntryOffset + kEntrySize * m_entries++;
        std::memset(m_block.data() + o, 0, kEntrySize);
    }
    return *this;
}

// Does not advance the entry counter, so a later attribute can overwrite the byte. A value for
// byte 511 lasts only with withoutChecksum().
SmartData &SmartData::byteAt(int offset, uint8_t value)
{
    if (validOffset(m_block, offset))
        m_block[offset] = static_cast<char>(value);
    return *this;
}

SmartData &SmartData::revision(uint16_t value)
{
    putLittleEndian(m_block, 0, value, 2);
    return *this;
}

SmartData &SmartData::withoutChecksum()
{
    m_checksum = false;
    return *this;
}

QByteArray SmartData::bytes() const
{
    QByteArray block = m_block;
    if (m_checksum)
        block[511] = static_cast<char>(blockChecksum(block));
    return block;
}

// ----------------------------------------------------- S.M.A.R.T. thresholds

SmartThresholds::SmartThresholds() : m_block(512, '\0')
{
    putLittleEndian(m_block, 0, 0x0010, 2);
}

// Uses the same 12-byte slots as SmartData but fills two bytes; the other ten stay as they are,
// zero by default.
SmartThresholds &SmartThresholds::threshold(uint8_t id, uint8_t value)
{
    if (m_entries >= kEntryCount)
        return *this;
    const int o = kEntryOffset + kEntrySize * m_entries++;
    m_block[o] = static_cast<char>(id);
    m_block[o + 1] = static_cast<char>(value);
    return *this;
}

SmartThresholds &SmartThresholds::emptyEntry()
{
    // Unlike SmartData, this only skips the slot and does not clear it.
    if (m_entries < kEntryCount)
        ++m_entries;
    return *this;
}

SmartThresholds &SmartThresholds::byteAt(int offset, uint8_t value)
{
    if (validOffset(m_block, offset))
        m_block[offset] = static_cast<char>(value);
    return *this;
}

SmartThresholds &SmartThresholds::withoutChecksum()
{
    m_checksum = false;
    return *this;
}

QByteArray SmartThresholds::bytes() const
{
    QByteArray block = m_block;
    if (m_checksum)
        block[511] = static_cast<char>(blockChecksum(block));
    return block;
}

// ------------------------------------------------------------------- NVMe

NvmeIdentifyController::NvmeIdentifyController() : m_block(4096, '\0')
{
    namespaceCount(1);
}

// NVMe text keeps its byte order, with no swapping in pairs as in the ATA words. The copy is not
// range checked, so offset and length must lie inside the block.
NvmeIdentifyController &NvmeIdentifyController::text(int offset, int length, const QString &value)
{
    const QByteArray field = value.toUtf8().left(length).leftJustified(length, ' ');
    std::memcpy(m_block.data() + offset, field.constData(), static_cast<size_t>(length));
    return *this;
}

NvmeIdentifyController &NvmeIdentifyController::pciVendor(uint16_t vendorId, uint16_t subsystemVendorId)
{
    putLittleEndian(m_block, 0, vendorId, 2);
    putLittleEndian(m_block, 2, subsystemVendorId, 2);
    return *this;
}

NvmeIdentifyController &NvmeIdentifyController::serial(const QString &t) { return text(4, 20, t); }
NvmeIdentifyController &NvmeIdentifyController::model(const QString &t) { return text(24, 40, t); }
NvmeIdentifyController &NvmeIdentifyController::firmware(const QString &t) { return text(64, 8, t); }

// Version 1.3 is stored as 00 03 01 00, the little-endian form of 0x00010300.
NvmeIdentifyController &NvmeIdentifyController::version(uint16_t major, uint8_t minor, uint8_t tertiary)
{
    m_block[80] = static_cast<char>(tertiary);
    m_block[81] = static_cast<char>(minor);
    putLittleEndian(m_block, 82, major, 2);
    return *this;
}

NvmeIdentifyController &NvmeIdentifyController::namespaceCount(uint32_t count)
{
    putLittleEndian(m_block, 516, count, 4);
    return *this;
}

NvmeIdentifyController &NvmeIdentifyController::datasetManagement(bool on)
{
    m_block[520] = static_cast<char>(on ? (m_block[520] | 0x04) : (m_block[520] & ~0x04));
    return *this;
}

NvmeIdentifyController &NvmeIdentifyController::volatileWriteCache(bool on)
{
    m_block[525] = static_cast<char>(on ? (m_block[525] | 0x01) : (m_block[525] & ~0x01));
    return *this;
}

NvmeIdentifyController &NvmeIdentifyController::byteAt(int offset, uint8_t value)
{
    if (validOffset(m_block, offset))
        m_block[offset] = static_cast<char>(value);
    return *this;
}

NvmeIdentifyNamespace::NvmeIdentifyNamespace() : m_block(4096, '\0') {}

// Size and capacity get the same count, so no space is reported as unallocatable. A shift of 9
// means 512-byte blocks. The used count is separate and stays 0 until used() is called.
NvmeIdentifyNamespace &NvmeIdentifyNamespace::size(uint64_t blocks, int lbaDataSizeShift)
{
    putLittleEndian(m_block, 0, blocks, 8);  // NSZE
    putLittleEndian(m_block, 8, blocks, 8);  // NCAP
    m_block[25] = 0;                          // one LBA format
    m_block[26] = 0;                          // format 0 in use
    m_block[130] = static_cast<char>(lbaDataSizeShift & 0x1F);
    return *this;
}

NvmeIdentifyNamespace &NvmeIdentifyNamespace::used(uint64_t blocks)
{
    putLittleEndian(m_block, 16, blocks, 8); // NUSE
    return *this;
}

NvmeIdentifyNamespace &NvmeIdentifyNamespace::byteAt(int offset, uint8_t value)
{
    if (validOffset(m_block, offset))
        m_block[offset] = static_cast<char>(value);
    return *this;
}

NvmeHealthLog::NvmeHealthLog() : m_block(512, '\0') {}

// Zeroes the upper eight bytes too, so a high half written with byteAt() must come after the
// counter's own setter.
NvmeHealthLog &NvmeHealthLog::counter(int offset, uint64_t value)
{
    putLittleEndian(m_block, offset, value, 8);
    putLittleEndian(m_block, offset + 8, 0, 8);
    return *this;
}

NvmeHealthLog &NvmeHealthLog::criticalWarning(uint8_t v) { return byteAt(0, v); }
NvmeHealthLog &NvmeHealthLog::temperatureKelvin(uint16_t k)
{
    putLittleEndian(m_block, 1, k, 2);
    return *this;
}
// 38 degrees becomes 311 = 0x0137, stored as 37 01 in bytes 1-2.
NvmeHealthLog &NvmeHealthLog::temperatureCelsius(int c)
{
    return temperatureKelvin(static_cast<uint16_t>(c + 273));
}
NvmeHealthLog &NvmeHealthLog::availableSpare(uint8_t v) { return byteAt(3, v); }
NvmeHealthLog &NvmeHealthLog::availableSpareThreshold(uint8_t v) { return byteAt(4, v); }
NvmeHealthLog &NvmeHealthLog::percentageUsed(uint8_t v) { return byteAt(5, v); }
NvmeHealthLog &NvmeHealthLog::dataUnitsRead(uint64_t v) { return counter(32, v); }
NvmeHealthLog &NvmeHealthLog::dataUnitsWritten(uint64_t v) { return counter(48, v); }
NvmeHealthLog &NvmeHealthLog::hostReadCommands(uint64_t v) { return counter(64, v); }
NvmeHealthLog &NvmeHealthLog::hostWriteCommands(uint64_t v) { return counter(80, v); }
NvmeHealthLog &NvmeHealthLog::controllerBusyTime(uint64_t v) { return counter(96, v); }
NvmeHealthLog &NvmeHealthLog::powerCycles(uint64_t v) { return counter(112, v); }
NvmeHealthLog &NvmeHealthLog::powerOnHours(uint64_t v) { return counter(128, v); }
NvmeHealthLog &NvmeHealthLog::unsafeShutdowns(uint64_t v) { return counter(144, v); }
NvmeHealthLog &NvmeHealthLog::mediaErrors(uint64_t v) { return counter(160, v); }
NvmeHealthLog &NvmeHealthLog::errorLogEntries(uint64_t v) { return counter(176, v); }

NvmeHealthLog &NvmeHealthLog::byteAt(int offset, uint8_t value)
{
    if (validOffset(m_block, offset))
        m_block[offset] = static_cast<char>(value);
    return *this;
}

} // namespace sim
