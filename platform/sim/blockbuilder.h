#pragma once
// Builders for the raw device blocks a simulated drive answers with: the ATA
// IDENTIFY DEVICE block, the S.M.A.R.T. data and threshold blocks, and the
// NVMe Identify Controller, Identify Namespace and SMART / health log pages.
//
// Fixtures and the demo machine describe a drive by what it is (model,
// serial number, firmware, capability words, attributes with raw values)
// and get the exact bytes a real device would send, checksums included, so
// that no fixture has to be written as opaque hex.
//
// Every setter returns the builder, so a block reads as one expression:
//
//   QByteArray id = sim::AtaIdentify::sataDrive("KAVRO KS600 512GB", "KV2301000123",
//                                                "K1.0.3", 1000215216, true).bytes();
//   QByteArray smart = sim::SmartData()
//                          .attribute(0x09, 100, 100, 1234)
//                          .attribute(0xC2, 67, 50, 33)
//                          .bytes();
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace sim {

// ATA IDENTIFY DEVICE (512 bytes, 256 little-endian words). Starts all zero;
// the named setters write the words the ATA standard gives them. Text fields
// are padded with blanks and stored with the two bytes of each word swapped,
// as drives send them. bytes() writes the integrity word 255 (signature 0xA5
// and the checksum that makes all 512 bytes sum to zero) unless
// withoutChecksum() was called.
class AtaIdentify
{
public:
    AtaIdentify();

    // A plausible SATA drive: the default geometry of its size (see
    // geometryOf), 28- and 48-bit sector
    // counts, ACS-3 major version, S.M.A.R.T. supported and enabled, 48-bit
    // addressing, NCQ, SATA 6 Gb/s negotiated at 6 Gb/s, and either a
    // solid-state drive (rotation rate 1, TRIM) or a 7200 rpm disk.
    static AtaIdentify sataDrive(const QString &model, const QString &serial,
                                 const QString &firmware, uint64_t sectors, bool ssd);

    // Identity texts (words 27-46, 10-19, 23-26). Longer texts are cut to
    // the field; shorter ones are padded with blanks.
    AtaIdentify &model(const QString &text);
    AtaIdentify &serial(const QString &text);
    AtaIdentify &firmware(const QString &text);
    // The same fields from bytes as they read after the byte swap, unpadded
    // beyond the given bytes (rest zero): for control characters, 0x7F,
    // embedded zeros and other text a QString cannot carry.
    AtaIdentify &modelBytes(const QByteArray &bytes);
    AtaIdentify &serialBytes(const QByteArray &bytes);
    AtaIdentify &firmwareBytes(const QByteArray &bytes);

    // Any word, and single bits of a word.
    AtaIdentify &word(int index, uint16_t value);
    AtaIdentify &bit(int index, int bitNumber, bool on = true);
    uint16_t wordAt(int index) const;

    // Words 1, 3, 6.
    AtaIdentify &geometry(uint16_t cylinders, uint16_t heads, uint16_t sectorsPerTrack);
    // The geometry a drive of this many sectors reports, as drives build it:
    // 16 heads of 63 sectors and as many whole cylinders as the sectors
    // fill, at most 16383 (reached at 16,514,064 sectors, 8.4 GB). Words 1,
    // 3, 6 (default) and 54-56 (current) get it, words 57-58 its sector
    // count, and word 53 bit 0 marks words 54-58 valid.
    AtaIdentify &geometryOf(uint64_t sectors);
    // Words 60-61 (the value as given, unmasked).
    AtaIdentify &sectors28(uint32_t count);
    // Words 100-103, and the 48-bit feature set as supported and enabled
    // (word 83 bit 10, word 86 bit 10).
    AtaIdentify &sectors48(uint64_t count);
    // Word 80: every generation bit from 1 up to the given one (1..14).
    AtaIdentify &majorVersionUpTo(int highestBit);
    // Word 81.
    AtaIdentify &minorVersion(uint16_t code);
    // Word 82 bit 0 (supported) and word 85 bit 0 (enabled).
    AtaIdentify &smart(bool supported = true);
    // Word 76: the SATA generations supported (1 = 1.5, 2 = 3.0, 3 = 6.0 Gb/s,
    // each generation up to maxGen), and word 77 bits 1-3: the negotiated
    // generation (0 = none reported).
    AtaIdentify &sata(int maxGen, int currentGen);
    // Word 88: Ultra DMA modes 0..maxMode supported, selectedMode selected
    // (-1 none).
    AtaIdentify &ultraDma(int maxMode, int selectedMode);
    // Word 63 bit 8 + mode: a multiword DMA mode selected.
    AtaIdentify &multiwordDmaSelected(int mode);
    AtaIdentify &ncq(bool on = true);                   // word 76 bit 8
    AtaIdentify &trim(bool on = true);                  // word 169 bit 0
    AtaIdentify &rotationRate(uint16_t rate);           // word 217 (1 = SSD)
    AtaIdentify &deviceSleep(bool on = true);           // word 78 bit 8
    AtaIdentify &apm(bool supported, bool enabled);     // word 83/86 bit 3
    AtaIdentify &aam(bool supported, bool enabled);     // word 83/86 bit 9
    AtaIdentify &nvCache(uint32_t blocks);              // word 214 bit 0, words 215-216
    AtaIdentify &bufferSectors(uint16_t count);         // word 21
    // Word 106: valid (bits 15-14 = 01) with the given content bits.
    AtaIdentify &sectorSizeWord(uint16_t lowBits);

    AtaIdentify &withoutChecksum();
    QByteArray bytes() const;

private:
    AtaIdentify &text(int firstWord, int byteLength, const QByteArray &bytes, bool pad);
    uint16_t m_words[256];
    bool m_checksum = true;
};

// The 512-byte S.M.A.R.T. READ DATA block: revision word, 30 entries of 12
// bytes from offset 2, the off-line and self-test bytes, and the checksum in
// byte 511. Attributes fill the entries in the order they are added; more
// than 30 are dropped, as a drive has no room for them.
class SmartData
{
public:
    SmartData();

    // One entry: raw is the six raw bytes as a number (low 48 bits used).
    SmartData &attribute(uint8_t id, uint8_t current, uint8_t worst, uint64_t raw,
                         uint16_t flags = 0x0032, uint8_t reserved = 0);
    // One entry with the six raw bytes given one by one.
    SmartData &attributeRaw(uint8_t id, uint8_t current, uint8_t worst, const QByteArray &raw6,
                            uint16_t flags = 0x0032, uint8_t reserved = 0);
    // An entry with Id 0 (a gap some drives leave between attributes).
    SmartData &emptyEntry();
    // Any byte of the block (vendor area, off-line status...).
    SmartData &byteAt(int offset, uint8_t value);
    SmartData &revision(uint16_t value);
    int entryCount() const { return m_entries; }

    SmartData &withoutChecksum();
    QByteArray bytes() const;

private:
    QByteArray m_block;
    int m_entries = 0;
    bool m_checksum = true;
};

// The 512-byte S.M.A.R.T. READ THRESHOLDS block: 30 entries of Id and
// threshold value from offset 2, checksum in byte 511.
class SmartThresholds
{
public:
    SmartThresholds();
    SmartThresholds &threshold(uint8_t id, uint8_t value);
    SmartThresholds &emptyEntry();
    SmartThresholds &byteAt(int offset, uint8_t value);
    SmartThresholds &withoutChecksum();
    QByteArray bytes() const;

private:
    QByteArray m_block;
    int m_entries = 0;
    bool m_checksum = true;
};

// NVMe Identify Controller data (4,096 bytes).
class NvmeIdentifyController
{
public:
    NvmeIdentifyController();
    NvmeIdentifyController &pciVendor(uint16_t vendorId, uint16_t subsystemVendorId);
    NvmeIdentifyController &serial(const QString &text);    // bytes 4-23
    NvmeIdentifyController &model(const QString &text);     // bytes 24-63
    NvmeIdentifyController &firmware(const QString &text);  // bytes 64-71
    NvmeIdentifyController &version(uint16_t major, uint8_t minor, uint8_t tertiary = 0); // 80-83
    NvmeIdentifyController &namespaceCount(uint32_t count);              // 516-519
    NvmeIdentifyController &datasetManagement(bool on = true);           // 520 bit 2
    NvmeIdentifyController &volatileWriteCache(bool on = true);          // 525 bit 0
    NvmeIdentifyController &byteAt(int offset, uint8_t value);
    QByteArray bytes() const { return m_block; }

private:
    NvmeIdentifyController &text(int offset, int length, const QString &value);
    QByteArray m_block;
};

// NVMe Identify Namespace data (4,096 bytes): size, capacity and use in
// logical blocks, and LBA format 0 with its data size as a power of two.
class NvmeIdentifyNamespace
{
public:
    NvmeIdentifyNamespace();
    NvmeIdentifyNamespace &size(uint64_t blocks, int lbaDataSizeShift = 9);
    NvmeIdentifyNamespace &used(uint64_t blocks);
    NvmeIdentifyNamespace &byteAt(int offset, uint8_t value);
    QByteArray bytes() const { return m_block; }

private:
    QByteArray m_block;
};

// NVMe SMART / health information log page (log id 02h, 512 bytes).
// The 128-bit counters are set from 64-bit values.
class NvmeHealthLog
{
public:
    NvmeHealthLog();
    NvmeHealthLog &criticalWarning(uint8_t value);           // byte 0
    NvmeHealthLog &temperatureKelvin(uint16_t kelvin);       // bytes 1-2
    NvmeHealthLog &temperatureCelsius(int celsius);          // the same, as Celsius + 273
    NvmeHealthLog &availableSpare(uint8_t percent);          // byte 3
    NvmeHealthLog &availableSpareThreshold(uint8_t percent); // byte 4
    NvmeHealthLog &percentageUsed(uint8_t percent);          // byte 5
    NvmeHealthLog &dataUnitsRead(uint64_t units);            // 32-47 (units of 512,000 bytes)
    NvmeHealthLog &dataUnitsWritten(uint64_t units);         // 48-63
    NvmeHealthLog &hostReadCommands(uint64_t count);         // 64-79
    NvmeHealthLog &hostWriteCommands(uint64_t count);        // 80-95
    NvmeHealthLog &controllerBusyTime(uint64_t minutes);     // 96-111
    NvmeHealthLog &powerCycles(uint64_t count);              // 112-127
    NvmeHealthLog &powerOnHours(uint64_t hours);             // 128-143
    NvmeHealthLog &unsafeShutdowns(uint64_t count);          // 144-159
    NvmeHealthLog &mediaErrors(uint64_t count);              // 160-175
    NvmeHealthLog &errorLogEntries(uint64_t count);          // 176-191
    // Any byte, e.g. the high half of a 128-bit counter.
    NvmeHealthLog &byteAt(int offset, uint8_t value);
    QByteArray bytes() const { return m_block; }

private:
    NvmeHealthLog &counter(int offset, uint64_t value);
    QByteArray m_block;
};

// Helpers for tests that compare or print blocks.
uint8_t blockChecksum(const QByteArray &block); // byte that makes the block sum to zero
void putLittleEndian(QByteArray &block, int offset, uint64_t value, int byteCount);

} // namespace sim
