// Drive description texts and keys: ATA versions, transfer modes, the
// power-on unit guessed from model and firmware, and the settings key.
#include "tests/testmain.h"
#include "engine/atasmart.h"
#include "platform/sim/blockbuilder.h"

#include <clocale>

class TestEngineTexts : public QObject
{
    Q_OBJECT

private slots:
    void majorVersion_data()
    {
        QTest::addColumn<quint16>("word80");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("major");
        QTest::newRow("none reported keeps the text") << quint16(0x0000) << "before" << 0;
        QTest::newRow("all ones keeps the text") << quint16(0xFFFF) << "before" << 0;
        QTest::newRow("bit 0 only") << quint16(0x0001) << "----" << 0;
        QTest::newRow("bit 15 only") << quint16(0x8000) << "----" << 0;
        QTest::newRow("ATA-3") << quint16(0x000E) << "ATA-3" << 3;
        QTest::newRow("ATA/ATAPI-7") << quint16(0x00F0) << "ATA/ATAPI-7" << 7;
        QTest::newRow("ATA8-ACS") << quint16(0x01F0) << "ATA8-ACS" << 8;
        QTest::newRow("ACS-2") << quint16(0x03F0) << "ACS-2" << 9;
        QTest::newRow("ACS-3 from the builder") << sim::AtaIdentify().majorVersionUpTo(10).wordAt(80) << "ACS-3"
                                                << 10;
        QTest::newRow("ACS-7, bit 15 ignored") << quint16(0xC020) << "ACS-7" << 14;
    }
    void majorVersion()
    {
        QFETCH(quint16, word80);
        QString text = QStringLiteral("before");
        QTEST(CAtaSmart::GetAtaMajorVersion(word80, text), "major");
        QTEST(text, "text");
    }

    void minorVersion_data()
    {
        QTest::addColumn<quint16>("word81");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << quint16(0x0000) << "----";
        QTest::newRow("all ones") << quint16(0xFFFF) << "----";
        QTest::newRow("first entry") << quint16(0x0001) << "ATA (ATA-1) X3T9.2 781D prior to revision 4";
        QTest::newRow("ATA/ATAPI-7 published") << quint16(0x001D) << "ATA/ATAPI-7 published ANSI INCITS 397-2005.";
        QTest::newRow("ACS-3 revision 5") << quint16(0x006D) << "ACS-3 Revision 5";
        QTest::newRow("last entry") << quint16(0x011B) << "ACS-3 Revision 4";
        QTest::newRow("gap in the table") << quint16(0x0020) << "---- [0020h]";
        QTest::newRow("unknown, lower-case hex") << quint16(0xABCD) << "---- [abcdh]";
    }
    void minorVersion()
    {
        QFETCH(quint16, word81);
        QString text = QStringLiteral("before");
        CAtaSmart::GetAtaMinorVersion(word81, text);
        QTEST(text, "text");
    }

    void transferMode_data()
    {
        QTest::addColumn<quint16>("w63");
        QTest::addColumn<quint16>("w76");
        QTest::addColumn<quint16>("w77");
        QTest::addColumn<quint16>("w88");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("maximum");
        QTest::addColumn<QString>("interfaceText");
        QTest::addColumn<int>("interfaceType");
        QTest::addColumn<int>("result");

        QTest::newRow("SATA 6 Gb/s at 3 Gb/s") << quint16(0) << quint16(0x000E) << quint16(0x0004) << quint16(0)
                                               << "SATA/300" << "SATA/600" << "Serial ATA" << 2 << 12;
        QTest::newRow("SATA without negotiated speed") << quint16(0) << quint16(0x000E) << quint16(0) << quint16(0)
                                                       << "----" << "SATA/600" << "Serial ATA" << 2 << 12;
        QTest::newRow("SATA 3 Gb/s") << quint16(0) << quint16(0x0006) << quint16(0x0004) << quint16(0x407F)
                                     << "SATA/300" << "SATA/300" << "Serial ATA" << 2 << 11;
        QTest::newRow("SATA 1.5 Gb/s") << quint16(0) << quint16(0x0002) << quint16(0x0002) << quint16(0)
                                       << "SATA/150" << "SATA/150" << "Serial ATA" << 2 << 10;
        QTest::newRow("SATA generation without a name") << quint16(0) << quint16(0x001E) << quint16(0x0006)
                                                        << quint16(0) << "SATA/600" << "----" << "Serial ATA" << 2
                                                        << 0;
        QTest::newRow("SATA without generation bits") << quint16(0) << quint16(0x0100) << quint16(0) << quint16(0)
                                                      << "SATA/150" << "SATA/150" << "Serial ATA" << 2 << 1;
        QTest::newRow("PATA UDMA/133") << quint16(0) << quint16(0) << quint16(0) << quint16(0x407F) << "UDMA/133"
                                       << "UDMA/133" << "Parallel ATA" << 1 << 9;
        QTest::newRow("PATA word 76 all ones") << quint16(0) << quint16(0xFFFF) << quint16(0) << quint16(0x407F)
                                               << "----" << "----" << "Parallel ATA" << 1 << 0;
        QTest::newRow("PATA UDMA/100 selected 33") << quint16(0) << quint16(0) << quint16(0) << quint16(0x043F)
                                                   << "UDMA/33" << "UDMA/100" << "Parallel ATA" << 1 << 8;
        QTest::newRow("PATA multiword DMA") << quint16(0x0407) << quint16(0) << quint16(0) << quint16(0)
                                            << "PIO/DMA" << "PIO/DMA" << "Parallel ATA" << 1 << 2;
        QTest::newRow("PATA PIO") << quint16(0x0007) << quint16(0) << quint16(0) << quint16(0) << "" << ""
                                  << "Parallel ATA" << 1 << 1;
    }
    void transferMode()
    {
        QFETCH(quint16, w63);
        QFETCH(quint16, w76);
        QFETCH(quint16, w77);
        QFETCH(quint16, w88);
        QString current = QStringLiteral("x"), maximum = QStringLiteral("x"), interfaceText;
        INT interfaceType = -1;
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
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("transferMode");
        QTest::addColumn<int>("unit");

        QTest::newRow("Fujitsu before ATA8") << "FUJITSU MHV2080AH" << "00850028" << 7 << 8 << 4;
        QTest::newRow("Fujitsu ATA8") << "FUJITSU MHV2080AH" << "00850028" << 8 << 8 << 1;
        QTest::newRow("Fujitsu in mixed case") << "Fujitsu MHV2080AH" << "00850028" << 7 << 8 << 4;
        QTest::newRow("Hitachi DK") << "HITACHI_DK23EA-20" << "00J2A0A1" << 5 << 7 << 2;
        QTest::newRow("Maxtor PATA") << "MAXTOR 6Y080L0" << "YAR41BW0" << 7 << 8 << 2;
        QTest::newRow("Maxtor 6H") << "MAXTOR 6H500F0" << "HA431DZ0" << 7 << 9 << 1;
        QTest::newRow("Maxtor SATA 3 Gb/s") << "MAXTOR STM3250310AS" << "3.AAE" << 7 << 11 << 1;
        QTest::newRow("Samsung firmware -25") << "SAMSUNG SP0411N" << "AB-25" << 6 << 5 << 3;
        QTest::newRow("Samsung firmware -23") << "SAMSUNG HD080HJ" << "WT100-23" << 7 << 5 << 3;
        QTest::newRow("Samsung firmware -40") << "SAMSUNG HD080HJ" << "AB-40" << 7 << 5 << 1;
        QTest::newRow("Samsung SV prefix") << "SAMSUNG SV0802N" << "UA100-10" << 6 << 5 << 3;
        QTest::newRow("Samsung short firmware") << "SAMSUNG HD080HJ" << "-30" << 7 << 5 << 3;
        QTest::newRow("Samsung SATA 3 Gb/s") << "SAMSUNG SP2504C" << "VT100-33" << 7 << 11 << 1;
        QTest::newRow("firmware VN21, any model") << "KAVRO KS600" << "VN21" << 8 << 12 << 5;
        QTest::newRow("CFD 128") << "CFD_CSSD-S6TM128NMPQ" << "VM21" << 8 << 12 << 5;
        QTest::newRow("CFD 256 with VM21") << "CFD_CSSD-S6TM256NMPQ" << "VM21" << 8 << 12 << 5;
        QTest::newRow("CFD 256 other firmware") << "CFD_CSSD-S6TM256NMPQ" << "VM22" << 8 << 12 << 1;
        QTest::newRow("Plextor 128M2P") << "PLEXTOR PX-128M2P" << "1.06" << 8 << 12 << 5;
        QTest::newRow("Plextor 256M2P 1.05") << "PLEXTOR PX-256M2P" << "1.05" << 8 << 12 << 5;
        QTest::newRow("Plextor 256M2P 1.06") << "PLEXTOR PX-256M2P" << "1.06" << 8 << 12 << 1;
        QTest::newRow("Corsair Performance Pro old") << "Corsair Performance Pro" << "1.03" << 8 << 12 << 5;
        QTest::newRow("Corsair Performance Pro new") << "Corsair Performance Pro" << "1.10" << 8 << 12 << 1;
        QTest::newRow("Intel 520 rebased") << "INTEL SSDSC2CW120A3" << "400i" << 8 << 12 << 6;
        QTest::newRow("Intel without A3") << "INTEL SSDSC2CW120" << "400i" << 8 << 12 << 1;
        QTest::newRow("everything else") << "KAVRO KS600 SSD" << "K1.0.3" << 10 << 12 << 1;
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
        const QByteArray before = setlocale(LC_NUMERIC, nullptr);
        setlocale(LC_NUMERIC, "de_DE.UTF-8");
        const int unit = CAtaSmart::DetectPowerOnUnit(QStringLiteral("PLEXTOR PX-256M2P"), QStringLiteral("1.06"), 8, 12);
        setlocale(LC_NUMERIC, before.constData());
        QCOMPARE(unit, 1);
    }

    void driveKey_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("key");
        QTest::newRow("forbidden characters") << "A/B:C" << "X*Y?" << "ABCXY";
        QTest::newRow("all nine") << "M\\/:*?\"<>|" << "S" << "MS";
        QTest::newRow("spaces stay") << "KAVRO KS600 " << " KV 01" << "KAVRO KS600  KV 01";
        QTest::newRow("empty") << "" << "" << "";
    }
    void driveKey()
    {
        QFETCH(QString, model);
        QFETCH(QString, serial);
        QTEST(CAtaSmart::MakeDriveKey(model, serial), "key");
    }
};

PELORIN_TEST_MAIN(TestEngineTexts)
#include "tst_engine_texts.moc"
