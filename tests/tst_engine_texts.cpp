// Drive description texts and keys: ATA versions, transfer modes, the
// power-on unit guessed from model and firmware, and the settings key.
#include "tests/testmain.h"
#include "engine/atasmart.h"
#include "platform/sim/blockbuilder.h"

#include <clocale>

// Exercises static functions of CAtaSmart that turn identify words, model names and firmware texts
// into other texts and numbers, so no simulated machine is set up. Qt Test pairs each slot with
// its "_data" twin and runs the slot once per row of the twin. Columns are fetched by name at run
// time, so a renamed column has to be changed in both.
class TestEngineTexts : public QObject
{
    Q_OBJECT

private slots:
    void majorVersion_data()
    {
        // In word 80 bit n stands for major version n, and the highest set bit from 1 to 14
        // decides. 0x00F0 has bits 4 to 7 set, so that row expects 7 and the name that goes with
        // it.
        QTest::addColumn<quint16>("word80");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("major");
        // Both values that report nothing leave the caller's text alone, so the expected text is
        // the "before" that majorVersion() puts in, not the dashes of the rows below.
        QTest::newRow("none reported keeps the text") << quint16(0x0000) << "before" << 0;
        QTest::newRow("all ones keeps the text") << quint16(0xFFFF) << "before" << 0;
        // Bits 0 and 15 lie outside the versions. The word is still a reported one, so the text is
        // overwritten with dashes while the number stays 0.
        QTest::newRow("bit 0 only") << quint16(0x0001) << "----" << 0;
        QTest::newRow("bit 15 only") << quint16(0x8000) << "----" << 0;
        QTest::newRow("ATA-3") << quint16(0x000E) << "ATA-3" << 3;
        QTest::newRow("ATA/ATAPI-7") << quint16(0x00F0) << "ATA/ATAPI-7" << 7;
        QTest::newRow("ATA8-ACS") << quint16(0x01F0) << "ATA8-ACS" << 8;
        QTest::newRow("ACS-2") << quint16(0x03F0) << "ACS-2" << 9;
        // Takes the word from the simulator's builder instead of a literal, so builder and decoder
        // are held to the same bit layout.
        QTest::newRow("ACS-3 from the builder") << sim::AtaIdentify().majorVersionUpTo(10).wordAt(80) << "ACS-3"
                                                << 10;
        // 0xC020 sets bits 15, 14 and 5. With bit 15 ignored, 14 is the highest, and the lower bit
        // 5 has no say.
        QTest::newRow("ACS-7, bit 15 ignored") << quint16(0xC020) << "ACS-7" << 14;
        // The single-bit words show that a version counts without the lower ones being set too:
        // 0x0002 is bit 1 alone and gives 1.
        QTest::newRow("bit 1 alone") << quint16(0x0002) << "ATA-1" << 1;
        QTest::newRow("bits 0 and 1") << quint16(0x0003) << "ATA-1" << 1;
        QTest::newRow("bit 3 alone") << quint16(0x0008) << "ATA-3" << 3;
        QTest::newRow("bit 4 alone") << quint16(0x0010) << "ATA/ATAPI-4" << 4;
        QTest::newRow("bit 7 alone") << quint16(0x0080) << "ATA/ATAPI-7" << 7;
        QTest::newRow("bit 8 alone") << quint16(0x0100) << "ATA8-ACS" << 8;
        QTest::newRow("bit 9 alone") << quint16(0x0200) << "ACS-2" << 9;
        QTest::newRow("bit 14 alone") << quint16(0x4000) << "ACS-7" << 14;
        QTest::newRow("bits 0 and 15") << quint16(0x8001) << "----" << 0;
    }
    void majorVersion()
    {
        QFETCH(quint16, word80);
        // The seed makes "text left alone" visible: an empty start could not be told from a
        // function that clears the text.
        QString text = QStringLiteral("before");
        // The call sits inside the first comparison because it also fills the text. The text check
        // has to follow it, or it would see the seed.
        QTEST(CAtaSmart::GetAtaMajorVersion(word80, text), "major");
        QTEST(text, "text");
    }

    void minorVersion_data()
    {
        // Unlike word 80, word 81 is looked up as a whole number in a table, not read bit by bit,
        // so neighbouring codes can belong to different standards: 0x001F is an ACS-3 revision,
        // 0x0021 an ATA/ATAPI-7 one.
        QTest::addColumn<quint16>("word81");
        QTest::addColumn<QString>("text");
        // For 0 and 0xFFFF the text is replaced with bare dashes. This differs from the major
        // version, where the same two words keep the caller's text.
        QTest::newRow("none") << quint16(0x0000) << "----";
        QTest::newRow("all ones") << quint16(0xFFFF) << "----";
        QTest::newRow("first entry") << quint16(0x0001) << "ATA (ATA-1) X3T9.2 781D prior to revision 4";
        QTest::newRow("ATA/ATAPI-7 published") << quint16(0x001D) << "ATA/ATAPI-7 published ANSI INCITS 397-2005.";
        QTest::newRow("ACS-3 revision 5") << quint16(0x006D) << "ACS-3 Revision 5";
        QTest::newRow("last entry") << quint16(0x011B) << "ACS-3 Revision 4";
        // A code without an entry still shows its number, padded to four digits in lower-case hex,
        // so 0x0020 becomes 0020h inside the brackets.
        QTest::newRow("gap in the table") << quint16(0x0020) << "---- [0020h]";
        QTest::newRow("unknown, lower-case hex") << quint16(0xABCD) << "---- [abcdh]";
        // These three sit next to known codes: 0x0023 follows the entry 0x0022, and 0x011A and
        // 0x011C enclose the highest entry 0x011B. A lookup that took the nearest entry would fail
        // here.
        QTest::newRow("between two entries") << quint16(0x0023) << "---- [0023h]";
        QTest::newRow("after the highest entry") << quint16(0x011C) << "---- [011ch]";
        QTest::newRow("below the highest entry") << quint16(0x011A) << "---- [011ah]";
        // Every code the drive may report, with its text.
        const QVector<QPair<quint16, const char *>> known{
            {0x0001, "ATA (ATA-1) X3T9.2 781D prior to revision 4"},
            {0x0002, "ATA-1 published, ANSI X3.221-1994"},
            {0x0003, "ATA (ATA-1) X3T10 781D revision 4"},
            {0x0004, "ATA-2 published, ANSI X3.279-1996"},
            {0x0005, "ATA-2 X3T10 948D prior to revision 2k"},
            {0x0006, "ATA-3 X3T10 2008D revision 1"},
            {0x0007, "ATA-2 X3T10 948D revision 2k"},
            {0x0008, "ATA-3 X3T10 2008D revision 0"},
            {0x0009, "ATA-2 X3T10 948D revision 3"},
            {0x000A, "ATA-3 published, ANSI X3.298-199x"},
            {0x000B, "ATA-3 X3T10 2008D revision 6"},
            {0x000C, "ATA-3 X3T13 2008D revision 7 and 7a"},
            {0x000D, "ATA/ATAPI-4 X3T13 1153D version 6"},
            {0x000E, "ATA/ATAPI-4 T13 1153D version 13"},
            {0x000F, "ATA/ATAPI-4 X3T13 1153D version 7"},
            {0x0010, "ATA/ATAPI-4 T13 1153D version 18"},
            {0x0011, "ATA/ATAPI-4 T13 1153D version 15"},
            {0x0012, "ATA/ATAPI-4 published, ANSI INCITS 317-1998"},
            {0x0013, "ATA/ATAPI-5 T13 1321D version 3"},
            {0x0014, "ATA/ATAPI-4 T13 1153D version 14"},
            {0x0015, "ATA/ATAPI-5 T13 1321D version 1"},
            {0x0016, "ATA/ATAPI-5 published, ANSI INCITS 340-2000"},
            {0x0017, "ATA/ATAPI-4 T13 1153D version 17"},
            {0x0018, "ATA/ATAPI-6 T13 1410D version 0"},
            {0x0019, "ATA/ATAPI-6 T13 1410D version 3a"},
            {0x001A, "ATA/ATAPI-7 T13 1532D version 1"},
            {0x001B, "ATA/ATAPI-6 T13 1410D version 2"},
            {0x001C, "ATA/ATAPI-6 T13 1410D version 1"},
            {0x001E, "ATA/ATAPI-7 T13 1532D version 0"},
            {0x001F, "ACS-3 Revision 3b"},
            {0x0021, "ATA/ATAPI-7 T13 1532D version 4a"},
            {0x0022, "ATA/ATAPI-6 published, ANSI INCITS 361-2002"},
            {0x0027, "ATA8-ACS version 3c"},
            {0x0028, "ATA8-ACS version 6"},
            {0x0029, "ATA8-ACS version 4"},
            {0x0031, "ACS-2 Revision 2"},
            {0x0033, "ATA8-ACS version 3e"},
            {0x0039, "ATA8-ACS version 4c"},
            {0x0042, "ATA8-ACS version 3f"},
            {0x0052, "ATA8-ACS version 3b"},
            {0x005E, "ACS-4 Revision 5"},
            {0x0082, "ACS-2 published, ANSI INCITS 482-2012"},
            {0x009C, "ACS-4 published, ANSI INCITS 529-2018"},
            {0x0107, "ATA8-ACS version 2d"},
            {0x010A, "ACS-3 published, ANSI INCITS 522-2014"},
            {0x0110, "ACS-2 Revision 3"},
        };
        // The row name is formatted from the code, as in "code 0001", so a failure names its
        // entry. 0x001D, 0x006D and 0x011B are missing from the table because they have named rows
        // above.
        for (const auto &k : known)
            QTest::addRow("code %04x", k.first) << k.first << QString::fromLatin1(k.second);
    }
    void minorVersion()
    {
        QFETCH(quint16, word81);
        QString text = QStringLiteral("before");
        // The text is the whole result here, so the seed "before" has to be gone in each row,
        // including those for 0 and 0xFFFF.
        CAtaSmart::GetAtaMinorVersion(word81, text);
        QTEST(text, "text");
    }

    void transferMode_data()
    {
        // Words 63, 76, 77 and 88 go in. The result column ranks the fastest supported mode: 1 is
        // PIO, 2 is DMA, 3 to 9 are UDMA modes 0 to 6, 10 to 12 are SATA/150, /300 and /600, and 0
        // is a mode without a name.
        QTest::addColumn<quint16>("w63");
        QTest::addColumn<quint16>("w76");
        QTest::addColumn<quint16>("w77");
        QTest::addColumn<quint16>("w88");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("maximum");
        QTest::addColumn<QString>("interfaceText");
        QTest::addColumn<int>("interfaceType");
        QTest::addColumn<int>("result");

        // 0x000E sets bits 1 to 3 of word 76; the highest, bit 3, gives SATA/600 and 12. Word 77
        // holds the speed in use from bit 1 up: 0x0004 shifted right by one is 2, SATA/300.
        QTest::newRow("SATA 6 Gb/s at 3 Gb/s") << quint16(0) << quint16(0x000E) << quint16(0x0004) << quint16(0)
                                               << "SATA/300" << "SATA/600" << "Serial ATA" << 2 << 12;
        // A drive that names its generation but no current speed gets dashes for the current mode;
        // the maximum is not copied into it.
        QTest::newRow("SATA without negotiated speed") << quint16(0) << quint16(0x000E) << quint16(0) << quint16(0)
                                                       << "----" << "SATA/600" << "Serial ATA" << 2 << 12;
        // Word 88 is filled in here as well, yet the result is 11 and not 9: once word 76 names a
        // generation, the UDMA modes no longer count.
        QTest::newRow("SATA 3 Gb/s") << quint16(0) << quint16(0x0006) << quint16(0x0004) << quint16(0x407F)
                                     << "SATA/300" << "SATA/300" << "Serial ATA" << 2 << 11;
        QTest::newRow("SATA 1.5 Gb/s") << quint16(0) << quint16(0x0002) << quint16(0x0002) << quint16(0)
                                       << "SATA/150" << "SATA/150" << "Serial ATA" << 2 << 10;
        // Bit 4 of 0x001E is above the three named generations. The highest bit decides, so the
        // maximum becomes dashes and the result 0, although bits 1 to 3 are set. The current
        // speed, 0x0006 shifted to 3, is still named.
        QTest::newRow("SATA generation without a name") << quint16(0) << quint16(0x001E) << quint16(0x0006)
                                                        << quint16(0) << "SATA/600" << "----" << "Serial ATA" << 2
                                                        << 0;
        // Word 76 is not 0, so the drive is Serial ATA, but no generation bit is set. Both texts
        // fall back to SATA/150, and the result comes from words 63 and 88, here 1 because both
        // are 0.
        QTest::newRow("SATA without generation bits") << quint16(0) << quint16(0x0100) << quint16(0) << quint16(0)
                                                      << "SATA/150" << "SATA/150" << "Serial ATA" << 2 << 1;
        // The low byte of word 88 lists supported modes and the high byte the selected one. 0x407F
        // supports modes 0 to 6, giving 3 + 6 = 9, and bit 14 selects mode 14 - 8 = 6.
        QTest::newRow("PATA UDMA/133") << quint16(0) << quint16(0) << quint16(0) << quint16(0x407F) << "UDMA/133"
                                       << "UDMA/133" << "Parallel ATA" << 1 << 9;
        // All ones in word 76 does not count as Serial ATA. The texts become dashes and the result
        // 0, even though word 88 would name UDMA/133.
        QTest::newRow("PATA word 76 all ones") << quint16(0) << quint16(0xFFFF) << quint16(0) << quint16(0x407F)
                                               << "----" << "----" << "Parallel ATA" << 1 << 0;
        // Supported and selected mode are read apart: 0x043F supports up to mode 5, so the result
        // is 3 + 5 = 8, while bit 10 selects mode 2, UDMA/33.
        QTest::newRow("PATA UDMA/100 selected 33") << quint16(0) << quint16(0) << quint16(0) << quint16(0x043F)
                                                   << "UDMA/33" << "UDMA/100" << "Parallel ATA" << 1 << 8;
        QTest::newRow("PATA multiword DMA") << quint16(0x0407) << quint16(0) << quint16(0) << quint16(0)
                                            << "PIO/DMA" << "PIO/DMA" << "Parallel ATA" << 1 << 2;
        // Without DMA or UDMA bits both texts are emptied. The "x" that transferMode() puts in
        // shows that they were really written.
        QTest::newRow("PATA PIO") << quint16(0x0007) << quint16(0) << quint16(0) << quint16(0) << "" << ""
                                  << "Parallel ATA" << 1 << 1;
        // Each of the three DMA mode bits is enough by itself; the PIO rows on both sides, bits 7
        // and 11, mark the edges of the mask.
        for (int bit : {8, 9, 10})
            QTest::addRow("PATA word 63 bit %d", bit) << quint16(1u << bit) << quint16(0) << quint16(0) << quint16(0)
                                                      << "PIO/DMA" << "PIO/DMA" << "Parallel ATA" << 1 << 2;
        for (int bit : {7, 11})
            QTest::addRow("PATA word 63 bit %d: no DMA", bit) << quint16(1u << bit) << quint16(0) << quint16(0)
                                                              << quint16(0) << "" << "" << "Parallel ATA" << 1 << 1;
        // Indexed by UDMA mode number, so the position of a name in this list is what the two rows
        // of the loop below rely on.
        const char *const udma[7] = {"UDMA/16", "UDMA/25", "UDMA/33", "UDMA/44", "UDMA/66", "UDMA/100", "UDMA/133"};
        for (int mode = 0; mode <= 6; ++mode) {
            // A supported mode without a selected one fills the maximum alone and raises the
            // result to 3 + mode, for example 3 + 2 = 5 for UDMA/33.
            QTest::addRow("PATA supports UDMA mode %d", mode)
                << quint16(0) << quint16(0) << quint16(0) << quint16(1u << mode) << "" << udma[mode] << "Parallel ATA"
                << 1 << 3 + mode;
            // The selected bits sit eight places higher. They name the current mode but do not
            // count as support, so the result stays 1 for each mode.
            QTest::addRow("PATA selected UDMA mode %d", mode)
                << quint16(0) << quint16(0) << quint16(0) << quint16(1u << (8 + mode)) << udma[mode] << ""
                << "Parallel ATA" << 1 << 1;
        }
        // Bits 7 and 15 are the ones just above the seven modes in each byte, so 0x8080 has to
        // read like an empty word 88.
        QTest::newRow("PATA word 88 bits 7 and 15 name no mode") << quint16(0) << quint16(0) << quint16(0)
                                                                 << quint16(0x8080) << "" << "" << "Parallel ATA"
                                                                 << 1 << 1;
        QTest::newRow("SATA word 76 bit 0 only") << quint16(0) << quint16(0x0001) << quint16(0) << quint16(0)
                                                 << "SATA/150" << "SATA/150" << "Serial ATA" << 2 << 1;
        // Bit 3 alone is enough for SATA/600; the lower generations need not be listed. 0x0002
        // shifted right by one is speed 1, SATA/150.
        QTest::newRow("SATA Gen3 negotiated 1.5 Gb/s") << quint16(0) << quint16(0x0008) << quint16(0x0002)
                                                       << quint16(0) << "SATA/150" << "SATA/600" << "Serial ATA" << 2
                                                       << 12;
        QTest::newRow("SATA Gen3 negotiated 6 Gb/s") << quint16(0) << quint16(0x0008) << quint16(0x0006)
                                                     << quint16(0) << "SATA/600" << "SATA/600" << "Serial ATA" << 2
                                                     << 12;
        // The speed field is three bits wide. 0x0008 gives 4 and 0x000E gives 7; both lie beyond
        // the named speeds 1 to 3 and yield dashes.
        QTest::newRow("SATA negotiated speed 4 names none") << quint16(0) << quint16(0x0008) << quint16(0x0008)
                                                            << quint16(0) << "----" << "SATA/600" << "Serial ATA"
                                                            << 2 << 12;
        QTest::newRow("SATA negotiated speed 7 names none") << quint16(0) << quint16(0x0008) << quint16(0x000E)
                                                            << quint16(0) << "----" << "SATA/600" << "Serial ATA"
                                                            << 2 << 12;
        // Bit 0 falls away in the shift, so 0x0001 reads as speed 0, the same as no negotiated
        // speed.
        QTest::newRow("SATA word 77 bit 0 is not a speed") << quint16(0) << quint16(0x0008) << quint16(0x0001)
                                                           << quint16(0) << "----" << "SATA/600" << "Serial ATA"
                                                           << 2 << 12;
        QTest::newRow("SATA Gen1 without negotiated speed") << quint16(0) << quint16(0x0002) << quint16(0)
                                                            << quint16(0) << "----" << "SATA/150" << "Serial ATA"
                                                            << 2 << 10;
        QTest::newRow("SATA Gen2 alone") << quint16(0) << quint16(0x0004) << quint16(0) << quint16(0) << "----"
                                         << "SATA/300" << "Serial ATA" << 2 << 11;
        QTest::newRow("SATA unnamed generation alone") << quint16(0) << quint16(0x0010) << quint16(0) << quint16(0)
                                                       << "----" << "----" << "Serial ATA" << 2 << 0;
        // Here the fallback is visible in the number: the texts say SATA/150 because no generation
        // is named, while the result 9 is UDMA mode 6 from word 88.
        QTest::newRow("SATA word 76 bit 5 names no generation") << quint16(0) << quint16(0x0020) << quint16(0)
                                                                << quint16(0x407F) << "SATA/150" << "SATA/150"
                                                                << "Serial ATA" << 2 << 9;
    }
    void transferMode()
    {
        QFETCH(quint16, w63);
        QFETCH(quint16, w76);
        QFETCH(quint16, w77);
        QFETCH(quint16, w88);
        // The two mode texts start as "x" and the type as -1, values the function does not return
        // in these rows, so an output it forgot to write fails the comparison.
        QString current = QStringLiteral("x"), maximum = QStringLiteral("x"), interfaceText;
        INT interfaceType = -1;
        // This comparison makes the call that fills the four outputs, so it has to come before the
        // checks on them.
        QTEST(CAtaSmart::GetTransferMode(w63, w76, w77, w88, current, maximum, interfaceText, interfaceType),
              "result");
        QTEST(current, "current");
        QTEST(maximum, "maximum");
        QTEST(interfaceText, "interfaceText");
        QTEST(int(interfaceType), "interfaceType");
    }

    // The words the builder writes for a SATA drive read back as that drive.
    void transferModeOfBuiltIdentify()
    {
        // Generation 3 running at speed 2, with UDMA mode 6 supported and selected as well. The 12
        // expected below shows that the Serial ATA words win over word 88.
        const sim::AtaIdentify id = sim::AtaIdentify().sata(3, 2).ultraDma(6, 6);
        QString current, maximum, interfaceText;
        INT interfaceType = 0;
        QCOMPARE(CAtaSmart::GetTransferMode(id.wordAt(63), id.wordAt(76), id.wordAt(77), id.wordAt(88), current,
                                            maximum, interfaceText, interfaceType),
                 12);
        QCOMPARE(maximum, QStringLiteral("SATA/600"));
        QCOMPARE(current, QStringLiteral("SATA/300"));
    }

    void powerOnUnit_data()
    {
        // transferMode carries the numbers GetTransferMode() returns, such as 8 for UDMA/100 or 11
        // for SATA/300. unit is the number of the detected unit; 1 is what a drive gets when no
        // rule applies to it.
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("transferMode");
        QTest::addColumn<int>("unit");

        // The same model and firmware twice: major version 7 gives unit 4 and version 8 gives 1,
        // so the Fujitsu rule ends below version 8.
        QTest::newRow("Fujitsu before ATA8") << "FUJITSU MHV2080AH" << "00850028" << 7 << 8 << 4;
        QTest::newRow("Fujitsu ATA8") << "FUJITSU MHV2080AH" << "00850028" << 8 << 8 << 1;
        QTest::newRow("Fujitsu in mixed case") << "Fujitsu MHV2080AH" << "00850028" << 7 << 8 << 4;
        QTest::newRow("Hitachi DK") << "HITACHI_DK23EA-20" << "00J2A0A1" << 5 << 7 << 2;
        // Maxtor drives get unit 2 up to transfer mode 10 and unit 1 from 11 on. The models
        // starting with 6H, 7H500, 6L0 and 4K are exceptions that get 1 at mode 9 too.
        QTest::newRow("Maxtor PATA") << "MAXTOR 6Y080L0" << "YAR41BW0" << 7 << 8 << 2;
        QTest::newRow("Maxtor 6H") << "MAXTOR 6H500F0" << "HA431DZ0" << 7 << 9 << 1;
        QTest::newRow("Maxtor SATA 3 Gb/s") << "MAXTOR STM3250310AS" << "3.AAE" << 7 << 11 << 1;
        // The Samsung rule reads the last three firmware characters: -23 to -39 give unit 3, while
        // -22 and -40 just outside give 1. "-2599" ends in "599" and therefore does not match.
        QTest::newRow("Samsung firmware -25") << "SAMSUNG SP0411N" << "AB-25" << 6 << 5 << 3;
        QTest::newRow("Samsung firmware -23") << "SAMSUNG HD080HJ" << "WT100-23" << 7 << 5 << 3;
        QTest::newRow("Samsung firmware -40") << "SAMSUNG HD080HJ" << "AB-40" << 7 << 5 << 1;
        // The firmware ending -10 is outside the range, so the model prefix alone decides; SP, HM
        // and MP have rows of their own further down.
        QTest::newRow("Samsung SV prefix") << "SAMSUNG SV0802N" << "UA100-10" << 6 << 5 << 3;
        QTest::newRow("Samsung short firmware") << "SAMSUNG HD080HJ" << "-30" << 7 << 5 << 3;
        // The ending -33 would match, but transfer mode 11 switches the Samsung rule off. At mode
        // 10 it still holds, as a later row shows.
        QTest::newRow("Samsung SATA 3 Gb/s") << "SAMSUNG SP2504C" << "VT100-33" << 7 << 11 << 1;
        QTest::newRow("firmware VN21, any model") << "KAVRO KS600" << "VN21" << 8 << 12 << 5;
        // The 128 model needs no particular firmware, which the later row with firmware "X" shows.
        // The 256 model gets unit 5 with VM21 and 1 with VM22.
        QTest::newRow("CFD 128") << "CFD_CSSD-S6TM128NMPQ" << "VM21" << 8 << 12 << 5;
        QTest::newRow("CFD 256 with VM21") << "CFD_CSSD-S6TM256NMPQ" << "VM21" << 8 << 12 << 5;
        QTest::newRow("CFD 256 other firmware") << "CFD_CSSD-S6TM256NMPQ" << "VM22" << 8 << 12 << 1;
        QTest::newRow("Plextor 128M2P") << "PLEXTOR PX-128M2P" << "1.06" << 8 << 12 << 5;
        // The firmware is compared as a number for this model. 1.05 and 1.058 count as old and
        // give 5, 1.059 and 1.06 give 1, so the limit lies above 1.058 and not above 1.059.
        QTest::newRow("Plextor 256M2P 1.05") << "PLEXTOR PX-256M2P" << "1.05" << 8 << 12 << 5;
        QTest::newRow("Plextor 256M2P 1.06") << "PLEXTOR PX-256M2P" << "1.06" << 8 << 12 << 1;
        QTest::newRow("Corsair Performance Pro old") << "Corsair Performance Pro" << "1.03" << 8 << 12 << 5;
        QTest::newRow("Corsair Performance Pro new") << "Corsair Performance Pro" << "1.10" << 8 << 12 << 1;
        // Two things have to match: one of the series SSDSC2CW, SSDSC2BW or SSDSC2CT, and the A3.
        // The next row drops the A3, the last row has it on another series, and both give 1.
        QTest::newRow("Intel 520 rebased") << "INTEL SSDSC2CW120A3" << "400i" << 8 << 12 << 6;
        QTest::newRow("Intel without A3") << "INTEL SSDSC2CW120" << "400i" << 8 << 12 << 1;
        QTest::newRow("everything else") << "KAVRO KS600 SSD" << "K1.0.3" << 10 << 12 << 1;
        // The vendor name has to open the model text; the same drive with "X " in front falls
        // through to unit 1.
        QTest::newRow("FUJITSU not at the start") << "X FUJITSU MHV2080AH" << "00850028" << 7 << 8 << 1;
        QTest::newRow("Hitachi with a blank") << "HITACHI DK23EA-20" << "00J2A0A1" << 5 << 7 << 1;
        QTest::newRow("Hitachi DK in mixed case") << "Hitachi_DK23EA-20" << "00J2A0A1" << 5 << 7 << 2;
        QTest::newRow("Maxtor SATA 1.5 Gb/s") << "MAXTOR STM3160812AS" << "3.AAE" << 7 << 10 << 2;
        QTest::newRow("Maxtor 7H500") << "MAXTOR 7H500F0" << "HA431DZ0" << 7 << 9 << 1;
        QTest::newRow("Maxtor 6L0") << "MAXTOR 6L080L0" << "A93.0500" << 7 << 9 << 1;
        QTest::newRow("Maxtor 4K") << "MAXTOR 4K080H4" << "A08.1500" << 7 << 9 << 1;
        QTest::newRow("Maxtor 6L0 in mixed case") << "Maxtor 6L080L0" << "A93.0500" << 7 << 9 << 1;
        // Differs from the 7H500 row by one character, so the exception needs the full 7H500 and
        // this drive stays with the general Maxtor unit 2.
        QTest::newRow("Maxtor 7H50 other model") << "MAXTOR 7H50XF0" << "HA431DZ0" << 7 << 9 << 2;
        QTest::newRow("Samsung SATA 1.5 Gb/s") << "SAMSUNG HD080HJ" << "AB-25" << 7 << 10 << 3;
        QTest::newRow("Samsung firmware -39") << "SAMSUNG HD080HJ" << "AB-39" << 7 << 5 << 3;
        QTest::newRow("Samsung firmware -22") << "SAMSUNG HD080HJ" << "AB-22" << 7 << 5 << 1;
        QTest::newRow("Samsung last three characters only") << "SAMSUNG HD080HJ" << "-2599" << 7 << 5 << 1;
        QTest::newRow("Samsung firmware of two characters") << "SAMSUNG HD080HJ" << "-3" << 7 << 5 << 1;
        QTest::newRow("Samsung SP prefix") << "SAMSUNG SP0411N" << "AB-10" << 6 << 5 << 3;
        QTest::newRow("Samsung HM prefix") << "SAMSUNG HM080HI" << "AB-10" << 6 << 5 << 3;
        QTest::newRow("Samsung MP prefix") << "SAMSUNG MP0402H" << "AB-10" << 6 << 5 << 3;
        QTest::newRow("Samsung other prefix") << "SAMSUNG HD080HJ" << "AB-10" << 6 << 5 << 1;
        QTest::newRow("Samsung in mixed case") << "Samsung SV0802N" << "AB-10" << 6 << 5 << 3;
        QTest::newRow("CFD 128 in lower case") << "cfd_cssd-s6tm128nmpq" << "X" << 8 << 12 << 5;
        // Model texts match in either case, firmware texts do not: "vm21" and, in the next row,
        // "vn21" give unit 1.
        QTest::newRow("CFD 256 with vm21 in lower case") << "CFD_CSSD-S6TM256NMPQ" << "vm21" << 8 << 12 << 1;
        QTest::newRow("firmware vn21 in lower case") << "KAVRO KS600" << "vn21" << 8 << 12 << 1;
        QTest::newRow("firmware VN21 not at the start") << "KAVRO KS600" << "XVN21" << 8 << 12 << 1;
        // This rule searches the whole model text, unlike the Fujitsu and Corsair rules, which
        // look at its start. The firmware 9.99 shows that the 128 model has no version limit.
        QTest::newRow("PX-128M2P anywhere in the model") << "X PX-128M2P" << "9.99" << 8 << 12 << 5;
        QTest::newRow("Plextor 256M2P 1.058") << "PLEXTOR PX-256M2P" << "1.058" << 8 << 12 << 5;
        QTest::newRow("Plextor 256M2P 1.059") << "PLEXTOR PX-256M2P" << "1.059" << 8 << 12 << 1;
        QTest::newRow("Corsair Performance Pro 1.058") << "Corsair Performance Pro" << "1.058" << 8 << 12 << 5;
        QTest::newRow("Corsair Performance Pro 1.059") << "Corsair Performance Pro" << "1.059" << 8 << 12 << 1;
        QTest::newRow("Corsair Performance Pro in capitals") << "CORSAIR PERFORMANCE PRO" << "1.03" << 8 << 12 << 5;
        QTest::newRow("Corsair Performance Pro not at the start") << "X Corsair Performance Pro" << "1.03" << 8 << 12
                                                                  << 1;
        QTest::newRow("Intel SSDSC2BW rebased") << "INTEL SSDSC2BW180A3" << "400i" << 8 << 12 << 6;
        QTest::newRow("Intel SSDSC2CT rebased") << "INTEL SSDSC2CT120A3" << "300i" << 8 << 12 << 6;
        QTest::newRow("Intel rebased in lower case") << "intel ssdsc2cw120a3" << "400i" << 8 << 12 << 6;
        QTest::newRow("Intel SSDSC2BB with A3") << "INTEL SSDSC2BB120A3" << "D201" << 8 << 12 << 1;
    }
    void powerOnUnit()
    {
        QFETCH(QString, model);
        QFETCH(QString, firmware);
        QFETCH(int, major);
        QFETCH(int, transferMode);
        QTEST(CAtaSmart::DetectPowerOnUnit(model, firmware, major, transferMode), "unit");
    }

    // The firmware number is read the same way whatever the user's locale.
    void powerOnUnitIgnoresLocale()
    {
        // Asked with a null name, setlocale() returns the current setting without changing it. The
        // text is copied because a later setlocale() call may overwrite the returned storage.
        const QByteArray before = setlocale(LC_NUMERIC, nullptr);
        setlocale(LC_NUMERIC, "de_DE.UTF-8");
        // German numbers use a decimal comma, so a locale-aware C parser would stop at the dot and
        // read "1.06" as 1. That is below the limit and would give unit 5 instead of 1.
        const int unit = CAtaSmart::DetectPowerOnUnit(QStringLiteral("PLEXTOR PX-256M2P"), QStringLiteral("1.06"), 8, 12);
        // Put back before the comparison, because a failing QCOMPARE leaves the function at once
        // and the later tests would run in the other locale.
        setlocale(LC_NUMERIC, before.constData());
        QCOMPARE(unit, 1);
    }

    void driveKey_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("key");
        // The key is model and serial joined without a separator, less the nine characters that
        // Windows file names forbid: "A/B:C" and "X*Y?" become "ABCXY".
        QTest::newRow("forbidden characters") << "A/B:C" << "X*Y?" << "ABCXY";
        QTest::newRow("all nine") << "M\\/:*?\"<>|" << "S" << "MS";
        // Nothing is trimmed: the blank at the end of the model and the one before the serial both
        // survive, which gives two in the middle of the key.
        QTest::newRow("spaces stay") << "KAVRO KS600 " << " KV 01" << "KAVRO KS600  KV 01";
        QTest::newRow("empty") << "" << "" << "";
        // A digit stands after each forbidden character, so a rule that removed too much or
        // stopped early would show up as a missing digit or a leftover character.
        QTest::newRow("each forbidden character in the serial") << "M" << "\\1/2:3*4?5\"6<7>8|9" << "M123456789";
    }
    void driveKey()
    {
        QFETCH(QString, model);
        QFETCH(QString, serial);
        QTEST(CAtaSmart::MakeDriveKey(model, serial), "key");
    }
};

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
PELORIN_TEST_MAIN(TestEngineTexts)
#include "tst_engine_texts.moc"
