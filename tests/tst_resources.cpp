// The compiled-in resource bundles: every file the program opens is there,
// in the form and size the windows and the file readers rely on.
#include "testmain.h"

#include "resources/firmwareimage.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QMovie>
#include <QProcess>
#include <QRawFont>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// One row of kPictures. The path has no leading ":/" because pictures_data() adds it and also uses
// the bare path as the row name in the test output.
struct PictureRow {
    const char *path;
    int width;
    int height;
};

// Pictures with the pixel sizes the windows are laid out by.
const PictureRow kPictures[] = {
    {"image/about/bkg_about.png", 436, 287},
    {"image/about/btn_check_hor.png", 164, 29},
    {"image/about/btn_check_nor.png", 164, 29},
    {"image/about/btn_check_pre.png", 164, 29},
    {"image/child/ssdLogo20.png", 20, 20},
    {"image/drive/Shield32.png", 32, 32},
    {"image/drive/avaiRect20.png", 20, 20},
    {"image/drive/bgkProgressBar.png", 287, 18},
    {"image/drive/bgkSubWidget.png", 215, 227},
    {"image/drive/bgk_combobox.png", 255, 29},
    {"image/drive/bgk_subwidget.png", 214, 194},
    {"image/drive/bkgDrive.png", 655, 242},
    {"image/drive/bkg_drive.png", 654, 268},
    {"image/drive/bkg_smart.png", 611, 408},
    {"image/drive/btnCloseNor.png", 23, 23},
    {"image/drive/btnClosePre.png", 23, 23},
    {"image/drive/btnFlashNor.png", 23, 23},
    {"image/drive/btnFlashPre.png", 23, 23},
    {"image/drive/btn_smart_hor.png", 121, 29},
    {"image/drive/btn_smart_nor.png", 121, 29},
    {"image/drive/btn_smart_pre.png", 121, 29},
    {"image/drive/downArrow24.png", 10, 6},
    {"image/drive/down_arrow.png", 10, 6},
    {"image/drive/handle_nor.png", 10, 20},
    {"image/drive/health_bad.png", 137, 137},
    {"image/drive/health_good.png", 137, 137},
    {"image/drive/health_normal.png", 137, 137},
    {"image/drive/heart.png", 45, 39},
    {"image/drive/heart32.png", 32, 32},
    {"image/drive/redHeart.png", 45, 39},
    {"image/drive/round.png", 54, 54},
    {"image/drive/ssd_Logo.png", 24, 28},
    {"image/drive/temper32.png", 32, 32},
    {"image/drive/upArrow.png", 10, 6},
    {"image/drive/usedRect20.png", 20, 20},
    {"image/drive/yellowHeart.png", 45, 39},
    {"image/drive/yellowRound.png", 54, 54},
    {"image/erase/bgkCheckBoxChecked.png", 14, 14},
    {"image/erase/bgkCheckBoxUnchecked.png", 14, 14},
    {"image/erase/bkgEraseWidget.png", 460, 299},
    {"image/erase/bkgNotesWidget.png", 590, 415},
    {"image/erase/bkg_erase_work_dialog.png", 460, 257},
    {"image/erase/bkg_prgressbar.png", 369, 25},
    {"image/erase/btn_erases_hor.png", 121, 29},
    {"image/erase/btn_erases_nor.png", 121, 29},
    {"image/erase/btn_erases_pre.png", 121, 29},
    {"image/erase/btn_hor.png", 80, 29},
    {"image/erase/btn_nor.png", 80, 29},
    {"image/erase/btn_pre.png", 80, 29},
    {"image/erase/label_ok.png", 32, 31},
    {"image/erase/warning.png", 30, 26},
    {"image/main/KavroLogo.png", 88, 32},
    {"image/main/LeftWidget.png", 147, 602},
    {"image/main/bkg_Pelorin.png", 851, 602},
    {"image/main/btnCloseNor23.png", 23, 23},
    {"image/main/btnClosePre23.png", 23, 23},
    {"image/main/btnFreshNor23.png", 23, 23},
    {"image/main/btnFreshPre23.png", 23, 23},
    {"image/main/btnMiniNor23.png", 23, 23},
    {"image/main/btnMiniPre23.png", 23, 23},
    {"image/main/btn_about_nor.png", 18, 18},
    {"image/main/btn_help_nor.png", 18, 18},
    {"image/main/downArrowNor.png", 14, 8},
    {"image/main/kavro_pelorin.png", 176, 23},
    {"image/migration/bgkProgressBar.png", 492, 25},
    {"image/migration/bkg_migr_dialog.png", 535, 377},
    {"image/migration/bkg_migration_1.png", 644, 162},
    {"image/migration/bkg_migration_2.png", 644, 161},
    {"image/migration/bkg_migration_3.png", 644, 162},
    {"image/migration/btnBegNor.png", 121, 29},
    {"image/migration/btn_hor.png", 121, 29},
    {"image/migration/btn_nor.png", 121, 29},
    {"image/migration/btn_pre.png", 121, 29},
    {"image/settings/bgk_combobox.png", 121, 29},
    {"image/settings/bkgMsg.png", 460, 287},
    {"image/settings/btn_export_hor.png", 121, 29},
    {"image/settings/btn_export_nor.png", 121, 29},
    {"image/settings/btn_export_pre.png", 121, 29},
    {"image/settings/btn_ok_nor.png", 80, 29},
    {"image/settings/btn_ok_pre.png", 80, 29},
    {"image/settings/computer.png", 21, 32},
    {"image/settings/switchFalseSmall.png", 46, 24},
    {"image/settings/switchTrueSmall.png", 46, 24},
    {"image/update/bkgDriveInfo.png", 644, 162},
    {"image/update/bkg_checkdialog.png", 460, 287},
    {"image/update/bkg_upgrade_fw.png", 460, 300},
    {"image/update/btn_close_nor.png", 79, 29},
    {"image/update/warning_logo.png", 31, 27},
    {"image/update/warning_logo2.png", 20, 20},
};

// The main window builds its page-button names from these words.
const char *const kPageWords[] = {"drive", "migra", "updat", "erase", "setts"};

// The order here is part of the test: languageFiles() compares this list with the sections in file
// order, so a new section must be added at the same position in both language files and here.
const char *const kLanguageSections[] = {
    "Information", "Language", "Url", "Menu", "TrayMenu", "DiskStatus", "Dialog", "Message", "Alarm",
    "Graph", "Customize", "AamApm", "WindowTitle", "HealthStatus", "Smart", "SmartSsd", "SmartMtron",
    "SmartIndlinx", "SmartJMicron60x", "SmartIntel", "SmartSamsung", "SmartSandForce", "SmartJMicron61x",
    "SmartMicron", "SmartMicronMU02", "SmartOcz", "SmartPlextor", "SmartSanDisk", "SmartOczVector",
    "SmartCorsair", "SmartToshiba", "SmartSanDiskGb", "SmartKingston", "SmartNVMe", "SmartRealtek",
    "SmartSKhynix", "SmartKioxia", "SmartWdc", "SmartKingstonSuv", "SmartKingstonKC600",
    "SmartKingstonDC500", "SmartKingstonSA400", "SmartSsstc", "SmartIntelDc", "SmartApacer",
    "SmartSiliconMotion", "SmartJMicron66x", "SmartPhison", "SmartSeagete", "SmartSeageteIronWolf",
};

// Returns the raw bytes, or an empty array if the file cannot be opened. A missing file and an
// empty one therefore look alike, and callers must check size or content. The file is not opened
// in text mode, so CR LF pairs reach the tests unchanged.
QByteArray resource(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Result of parseLang(). Sections keep file order and spelling, while key names are stored in
// upper case. A section without key lines is listed in sections but has no entry in keys, where
// value() then gives an empty list.
struct LangFile {
    QStringList sections;
    QHash<QString, QStringList> keys;            // section -> keys in file order
    QHash<QString, QString> values;              // "section/KEY" -> text
};

// Parses a language file the way its format is defined; any line that is
// not blank, a ";" comment, a section or a key line fails the test.
bool parseLang(const QByteArray &bytes, LangFile *out, QString *why)
{
    // The size test comes first so that both index reads stay in range. The casts matter where
    // char is signed: the byte 0xFF would read as -1 and not equal 0xFF.
    if (bytes.size() < 2 || uchar(bytes[0]) != 0xFF || uchar(bytes[1]) != 0xFE) {
        *why = QStringLiteral("no UTF-16LE byte-order mark");
        return false;
    }
    // The mark takes two bytes, so an even total leaves whole 16-bit units. A file of 7 bytes
    // would leave 5, which is two units and a half.
    if (bytes.size() % 2 != 0) {
        *why = QStringLiteral("odd byte count");
        return false;
    }
    // Skips the mark and passes a length in 16-bit units, not bytes: a 10-byte file gives (10 - 2)
    // / 2 = 4 units. The units are read in the byte order of the machine, which matches the file
    // on a little-endian one.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2),
                                            (bytes.size() - 2) / 2);
    // A file holding nothing but the mark also stops here, since its text is empty.
    if (!text.endsWith(QLatin1String("\r\n"))) {
        *why = QStringLiteral("last line not ended by CR LF");
        return false;
    }
    // The final CR LF is cut off before the split, or the list would end in an extra empty string:
    // "A=1", CR LF, "B=2", CR LF gives two lines, not three.
    const QStringList lines = text.left(text.size() - 2).split(QStringLiteral("\r\n"));
    QString section;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        // The split has used up the CR LF pairs, so a CR or LF still inside a line stood alone in
        // the file.
        if (line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n'))) {
            *why = QStringLiteral("line %1: a line end other than CR LF").arg(i + 1);
            return false;
        }
        // Lines are not trimmed. A line of blanks, or a ";" after a space, is not skipped here and
        // goes on to the tests below.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        // Tested before the key form, so "[A=B]" opens a section named "A=B" instead of giving a
        // key "[A".
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            // A section may appear once, so its keys stand in one block and the order in sections
            // is the order in the file.
            if (out->sections.contains(section)) {
                *why = QStringLiteral("section %1 twice").arg(section);
                return false;
            }
            out->sections.append(section);
            continue;
        }
        // The first "=" splits the line, so a text may itself contain the sign: "K=a=b" gives key
        // "K" and text "a=b".
        const int eq = line.indexOf(QLatin1Char('='));
        // Rejects three cases: a key line before the first section, a line without "=" (eq is -1)
        // and a line with nothing before it (eq is 0).
        if (section.isEmpty() || eq <= 0) {
            *why = QStringLiteral("line %1 is not a key line: %2").arg(i + 1).arg(line);
            return false;
        }
        const QString key = line.left(eq);
        // The key is folded to upper case but the section is not, so "Smart/c2" and "Smart/C2"
        // would be the same key and count as a duplicate. Lookups in values must use this form,
        // such as "Smart/VENDOR_SPECIFIC".
        const QString id = section + QLatin1Char('/') + key.toUpper();
        if (out->values.contains(id)) {
            *why = QStringLiteral("key %1 twice").arg(id);
            return false;
        }
        out->keys[section].append(key.toUpper());
        // The text is kept as it stands, with any blanks around it, and may be empty.
        out->values.insert(id, line.mid(eq + 1));
    }
    return true;
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot named like another plus "_data" supplies its
// rows, so the two names must change together. The class has no fields; tests load what they need
// themselves and do not depend on an earlier one. Q_OBJECT in a .cpp file is why the .moc file is
// included at the end.
class TestResources : public QObject {
    Q_OBJECT

private slots:
    void pictures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        for (const PictureRow &row : kPictures)
            QTest::newRow(row.path) << QStringLiteral(":/") + QLatin1String(row.path) << QSize(row.width, row.height);
        // Adds 5 words x 2 tails x 2 states = 20 rows. The word "drive" with "_cn.png" gives
        // ":/image/main/main_drive_nor_cn.png" at 146 x 76 and the "pre" picture at 152 x 108, so
        // the selected button is larger than the normal one.
        for (const char *word : kPageWords) {
            for (const char *tail : {".png", "_cn.png"}) {
                const QString normal = QStringLiteral(":/image/main/main_%1_nor%2").arg(QLatin1String(word), QLatin1String(tail));
                const QString selected = QStringLiteral(":/image/main/main_%1_pre%2").arg(QLatin1String(word), QLatin1String(tail));
                QTest::newRow(qPrintable(normal)) << normal << QSize(146, 76);
                QTest::newRow(qPrintable(selected)) << selected << QSize(152, 108);
            }
        }
    }

    void pictures()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QImageReader reader(path);
        // The format is empty when the file is missing or cannot be read as a picture, so such a
        // row already fails here. The full read below then catches data that is damaged further
        // in.
        QCOMPARE(reader.format(), QByteArray("png"));
        const QImage img = reader.read();
        QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(img.size(), size);
    }

    // The page buttons carry their label: the Chinese and the English
    // picture of a page must differ.
    void pageButtonsDifferByLanguage_data()
    {
        QTest::addColumn<QString>("base");
        // The base name stops before the language tail, which the test adds in both forms. The
        // normal picture's row is named by the word alone, the selected one's by its path, to keep
        // the row names distinct.
        for (const char *word : kPageWords) {
            QTest::newRow(word) << QStringLiteral(":/image/main/main_%1_nor").arg(QLatin1String(word));
            const QString pre = QStringLiteral(":/image/main/main_%1_pre").arg(QLatin1String(word));
            QTest::newRow(qPrintable(pre)) << pre;
        }
    }

    void pageButtonsDifferByLanguage()
    {
        QFETCH(QString, base);
        const QImage english(base + QStringLiteral(".png"));
        const QImage chinese(base + QStringLiteral("_cn.png"));
        // Must come before the comparison: a missing picture is a null image, which differs from a
        // loaded one and would let the test pass.
        QVERIFY(!english.isNull() && !chinese.isNull());
        QVERIFY(english != chinese);
    }

    void animations_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("start") << QStringLiteral(":/image/start/loading.gif") << QSize(72, 72);
        QTest::newRow("update") << QStringLiteral(":/image/update/loading.gif") << QSize(43, 43);
    }

    void animations()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QMovie movie(path);
        QVERIFY(movie.isValid());
        QCOMPARE(movie.format(), QByteArray("gif"));
        // A count of 0 means the number of frames is not known, and 1 is a still picture; both
        // fail.
        QVERIFY2(movie.frameCount() > 1, qPrintable(QString::number(movie.frameCount())));
        QCOMPARE(movie.loopCount(), -1);  // loops for ever
        // Loads the first frame. The size, the delay and the comparison below all depend on a
        // current frame being there.
        QVERIFY(movie.jumpToFrame(0));
        QCOMPARE(movie.currentImage().size(), size);
        QVERIFY(movie.nextFrameDelay() > 0);
        // The frames really move: the first two differ.
        const QImage first = movie.currentImage();
        // The image taken before this step keeps the first frame's pixels, because QImage shares
        // its data and detaches on change; moving the film on does not alter it.
        QVERIFY(movie.jumpToNextFrame());
        QVERIFY(movie.currentImage() != first);
    }

    void splashPicture()
    {
        QImageReader reader(QStringLiteral(":/image/start/kavro_ssd_2.jpg"));
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage img = reader.read();
        QVERIFY2(!img.isNull(), qPrintable(reader.errorString()));
        // The splash draws white text at the top left and its progress bar
        // over the bottom 15 rows, so both areas must be dark.
        QVERIFY(img.width() >= 400 && img.height() >= 200);
        // The size check above keeps these points inside the picture. At the smallest allowed
        // size, 400 x 200, the lower three are (10,192), (200,192) and (390,197), all within the
        // bottom 15 rows. qGray runs from 0 for black to 255 for white, so 90 demands a clearly
        // dark pixel.
        for (const QPoint &p : {QPoint(5, 5), QPoint(120, 12), QPoint(10, img.height() - 8),
                                QPoint(img.width() / 2, img.height() - 8), QPoint(img.width() - 10, img.height() - 3)})
            QVERIFY2(qGray(img.pixel(p)) < 90, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    }

    void languageFiles_data()
    {
        // A text that differs between the languages, so two files swapped or the same file bundled
        // twice would fail.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("vendorSpecific");
        QTest::newRow("English") << QStringLiteral(":/language/English.lang") << QStringLiteral("Vendor Specific");
        QTest::newRow("Chinese") << QStringLiteral(":/language/Simplified Chinese.lang")
                                 << QString::fromUtf8("厂商特定项目");
    }

    void languageFiles()
    {
        QFETCH(QString, path);
        QFETCH(QString, vendorSpecific);
        LangFile lang;
        QString why;
        QVERIFY2(parseLang(resource(path), &lang, &why), qPrintable(why));
        QStringList expected;
        for (const char *s : kLanguageSections)
            expected.append(QLatin1String(s));
        QCOMPARE(lang.sections, expected);
        QCOMPARE(lang.values.value(QStringLiteral("Smart/VENDOR_SPECIFIC")), vendorSpecific);

        // The report reads attribute names by two upper-case hex digits.
        const QRegularExpression hex(QStringLiteral("^[0-9A-F]{2}$"));
        // Counts keys such as "05" or "C2" and leaves out names such as "VENDOR_SPECIFIC". The
        // total is exact, so an attribute added to the language files means raising it here.
        int smartIds = 0;
        for (const QString &key : lang.keys.value(QStringLiteral("Smart")))
            if (hex.match(key).hasMatch())
                ++smartIds;
        QCOMPARE(smartIds, 55);
        for (int id = 1; id <= 15; ++id) {
            // The number becomes two hex digits, zero-padded: 1 gives "01" and 10 gives "0a",
            // which toUpper() turns into "0A" to match the stored keys. A missing key and an empty
            // text both yield an empty string and fail.
            const QString key = QStringLiteral("SmartNVMe/") + QStringLiteral("%1").arg(id, 2, 16, QLatin1Char('0')).toUpper();
            QVERIFY2(!lang.values.value(key).isEmpty(), qPrintable(key));
        }
        // Every text fits the 255 characters the reader keeps.
        for (auto it = lang.values.cbegin(); it != lang.values.cend(); ++it)
            QVERIFY2(it.value().size() <= 255, qPrintable(it.key()));
    }

    // Both languages name the same keys in every section, so a Chinese
    // lookup never misses a key that English has.
    void languageFilesAgree()
    {
        LangFile en, zh;
        QString why;
        QVERIFY2(parseLang(resource(QStringLiteral(":/language/English.lang")), &en, &why), qPrintable(why));
        QVERIFY2(parseLang(resource(QStringLiteral(":/language/Simplified Chinese.lang")), &zh, &why), qPrintable(why));
        // Compares key lists, so the order of keys within a section must agree as well as their
        // names. The loop follows the English sections; that the Chinese file has the same set is
        // ensured by languageFiles(), which holds both to one list.
        for (const QString &section : en.sections)
            QCOMPARE(zh.keys.value(section), en.keys.value(section));
    }

    void englishIniIsTheLanguageFile()
    {
        const QByteArray lang = resource(QStringLiteral(":/language/English.lang"));
        // Without this check two missing files would both read as empty and compare equal below.
        QVERIFY(!lang.isEmpty());
        QCOMPARE(resource(QStringLiteral(":/language/English.ini")), lang);
    }

    void toolkitConfiguration()
    {
        const QByteArray conf = resource(QStringLiteral(":/qt/etc/qt.conf"));
        QCOMPARE(conf, QByteArray("[Platforms]\r\nWindowsArguments = dpiawareness=0\r\n"));
        // 11 characters plus CR LF make 13, and 33 plus CR LF make 35, together 48. An editor that
        // turns CR LF into LF would break both comparisons.
        QCOMPARE(conf.size(), 48);
    }

    void applicationFont()
    {
        const QString path = QStringLiteral(":/font/SourceHanSansCN Medium.ttf");
        const QByteArray data = resource(path);
        QVERIFY(!data.isEmpty());
        QVERIFY(data.size() < 8 * 1024 * 1024);
        // Gives -1 when the font cannot be loaded. The database takes the resource path, while the
        // glyph checks below use the bytes read above.
        const int id = QFontDatabase::addApplicationFont(path);
        QVERIFY(id >= 0);
        QVERIFY(!QFontDatabase::applicationFontFamilies(id).isEmpty());
        // Texts of every kind the windows draw: Latin, full-width
        // punctuation, the degree sign of the gauge, common hanzi and the
        // Chinese texts of the language files.
        const QRawFont raw(data, 16);
        // The coverage checks mean nothing on a font that failed to load. The pixel size of 16 has
        // no bearing on which characters it supports.
        QVERIFY(raw.isValid());
        const QString sample = QString::fromUtf8("Kavro Pelorin 0123 %()：，。“”℃ 设备固件升级数据擦除迁移健康寿命温度厂商特定项目软件已运行，请重试！");
        // Walks the text one UTF-16 unit at a time, which is enough because the sample has no
        // character that needs a surrogate pair.
        for (const QChar c : sample)
            QVERIFY2(raw.supportsCharacter(c), qPrintable(QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))));
        const QByteArray zhBytes = resource(QStringLiteral(":/language/Simplified Chinese.lang"));
        const QString zh = QString::fromUtf16(reinterpret_cast<const char16_t *>(zhBytes.constData() + 2),
                                              (zhBytes.size() - 2) / 2);
        // Looks at the main CJK ideograph block, so line ends, key names and punctuation in the
        // file are passed over. A new hanzi in the Chinese file must therefore also be in the
        // bundled font.
        for (const QChar c : zh)
            if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
                QVERIFY2(raw.supportsCharacter(c), qPrintable(QStringLiteral("U+%1").arg(c.unicode(), 4, 16)));
    }

    void userGuides_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("English") << QStringLiteral(":/doc/Kavro Pelorin UserGuide_A1.pdf");
        QTest::newRow("Chinese") << QString::fromUtf8(":/doc/卡沃Pelorin 用户手册 A1.pdf");
    }

    void userGuides()
    {
        QFETCH(QString, path);
        const QByteArray pdf = resource(path);
        QVERIFY(pdf.startsWith("%PDF-"));
        // Trimmed first, because a PDF may have a line end after its closing marker.
        QVERIFY(pdf.trimmed().endsWith("%%EOF"));
        QVERIFY(pdf.contains("/Type /Page") || pdf.contains("/Type/Page"));
    }

    void firmwareImage()
    {
        using namespace kavrofw;
        const char check[] = "123456789";
        // 0xCBF43926 is the well-known check value of the common CRC-32 for these nine digits. It
        // proves the function before the image checks below rely on it. The length 9 leaves out
        // the terminating zero.
        QCOMPARE(crc32(reinterpret_cast<const unsigned char *>(check), 9), 0xCBF43926u);

        const QByteArray img = resource(QStringLiteral(":/fw/tarnwick.fw"));
        // The exact size also guards the reads below: a missing image has size 0 and ends the test
        // before the pointer is used.
        QCOMPARE(img.size(), 593920);
        const auto *b = reinterpret_cast<const unsigned char *>(img.constData());
        QCOMPARE(img.left(4), QByteArray("KVFW"));
        QCOMPARE(readU16(b + kOffHeaderVersion), kHeaderVersion);
        // QCOMPARE needs both sides to have the same type, so the 16-bit field is widened first.
        QCOMPARE(uint32_t(readU16(b + kOffHeaderSize)), kHeaderSize);
        QCOMPARE(readU32(b + kOffImageSize), uint32_t(img.size()));
        const uint32_t offset = readU32(b + kOffPayloadOffset);
        const uint32_t size = readU32(b + kOffPayloadSize);
        QCOMPARE(offset, kHeaderSize);
        // The payload starts right after the header and ends with the file, with no gap and no
        // trailing bytes. As a failed comparison leaves the test, the checksum below reads inside
        // the buffer.
        QCOMPARE(offset + size, uint32_t(img.size()));
        QCOMPARE(readU32(b + kOffPayloadCrc), crc32(b + offset, size));
        // Covers the header bytes from 0 up to the checksum's own field, so changing any field
        // before it means computing this value again.
        QCOMPARE(readU32(b + kOffHeaderCrc), crc32(b, kOffHeaderCrc));
        // The array is built up to the first zero byte, so the text fields must be
        // zero-terminated; what follows the zero is not compared.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(b + kOffVersion)), QByteArray(kVersion));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(b + kOffFamily)), QByteArray(kFamily));
    }

    // The program copies the update tool out of the bundle and starts the
    // copy; the carried file must be a program that runs here.
    void updateToolRuns()
    {
        const QByteArray tool = resource(QStringLiteral(":/fw/quellan_nvme.exe"));
        // The literal is split because a hex escape takes as many hex digits as follow, and the
        // "E" of "ELF" would be read as part of it.
        QVERIFY(tool.startsWith("\x7F" "ELF"));
        // The directory and the copy are removed when this object goes out of scope. The process
        // object is declared later and so destroyed first.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString copy = dir.filePath(QStringLiteral("quellan_nvme.exe"));
        QVERIFY(QFile::copy(QStringLiteral(":/fw/quellan_nvme.exe"), copy));
        // A file copied out of a resource is read-only, so the execute right must be set before
        // the copy can be started.
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess proc;
        proc.start(copy, QStringList());
        // Also false when the program could not be started, so that case fails here, as does a run
        // longer than 30 seconds.
        QVERIFY(proc.waitForFinished(30000));
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        // Started without arguments, the tool must end by itself with a non-zero code and print
        // its usage to standard output, not to the error stream.
        QVERIFY(proc.exitCode() != 0);
        QVERIFY(proc.readAllStandardOutput().contains("usage"));
    }
};

PELORIN_TEST_MAIN(TestResources)
#include "tst_resources.moc"
