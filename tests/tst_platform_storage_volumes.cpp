// The simulated disks as the migration and the erase meet them: raw writes
// onto a mounted volume's sectors, the layout deletion taking the volumes
// with it, a drive pulled or taken out of machine.json while a handle is
// open, and drives of 4,096-byte logical sectors.
#include "tests/testmain.h"
#include "tests/tst_diskops_fixture.h"

#include "engine/diskhelpers.h"
#include "platform/fileapi.h"
#include "platform/sim/machine.h"
#include "tests/support/programrun.h"

#include <QThread>

using namespace diskopstest;

namespace {

// Both share flags are set because the tests open the same device more than once, for instance two
// handles on PhysicalDrive1 where one is to keep the other out.
HANDLE openName(const QString &name)
{
    return CreateFileW(reinterpret_cast<LPCWSTR>(name.utf16()), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// 0 or the error of one transfer at a byte offset.
DWORD transfer(HANDLE h, quint64 at, int bytes, bool write)
{
    LARGE_INTEGER to;
    to.QuadPart = LONGLONG(at);
    if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN))
        return GetLastError();
    QByteArray buffer(bytes, write ? 'w' : '\0');
    DWORD n = 0;
    const BOOL ok = write ? WriteFile(h, buffer.constData(), DWORD(bytes), &n, nullptr)
                          : ReadFile(h, buffer.data(), DWORD(bytes), &n, nullptr);
    // The error is fetched right after the transfer, before another call can replace it. With 0
    // for success, a test can compare the result with one expected number for both outcomes.
    return ok ? 0 : GetLastError();
}

DWORD control(HANDLE h, DWORD code)
{
    DWORD returned = 0;
    // These requests carry no data either way, but the count must still be given: DeviceIoControl
    // requires it when no OVERLAPPED is passed.
    return DeviceIoControl(h, code, nullptr, 0, nullptr, 0, &returned, nullptr) ? 0 : GetLastError();
}

// One request of the lock tests on a handle: "lock", "write", "delete
// layout" or "dismount" (a write at byte 65,536 of a drive, or onto the
// first sectors of C: when it goes through drive 0 or C:).
DWORD act(HANDLE h, const QString &action, const QString &device)
{
    if (action == "lock")
        return control(h, FSCTL_LOCK_VOLUME);
    if (action == "dismount")
        return control(h, FSCTL_DISMOUNT_VOLUME);
    if (action == "delete layout")
        return control(h, IOCTL_DISK_DELETE_DRIVE_LAYOUT);
    // An action that is none of the three above ends up here as a write, so a misspelt name in a
    // table would write to the device. Offset 0 of C: and kDataFirst * 512 of drive 0 lead to the
    // same sectors.
    const quint64 at = device == "C:" ? 0 : device == "PhysicalDrive0" ? kDataFirst * 512 : 65536;
    return transfer(h, at, 65536, true);
}

bool hasVolume(QChar letter)
{
    // Only the answer counts; the description is filled in because the lookup takes a place for
    // it.
    sim::VolumeSpec v;
    return sim::findVolume(letter, &v);
}

} // namespace

class TestPlatformStorageVolumes : public QObject
{
    Q_OBJECT

private slots:
    // C: covers the basic-data partition of drive 0, from sector 6144.
    void rawWritesOntoAMountedVolume_data()
    {
        // The holder texts are matched by their start and end. "volume lock and unlock" therefore
        // locks and then unlocks, "volume dismount, closed" dismounts and then closes, and an
        // empty text does nothing.
        QTest::addColumn<QString>("holder"); // what is done to C: first
        QTest::addColumn<quint64>("sector");
        QTest::addColumn<uint>("error");
        QTest::newRow("mounted") << "" << quint64(kDataFirst) << uint(ERROR_ACCESS_DENIED);
        // A transfer of 65,536 bytes is 128 sectors. From kDataFirst - 64 its second half falls
        // into the volume and the whole write is refused; from kDataFirst - 128, in the next row,
        // it ends just before the volume.
        QTest::newRow("mounted, last chunk reaching into it") << "" << quint64(kDataFirst - 64) << uint(ERROR_ACCESS_DENIED);
        QTest::newRow("outside every volume") << "" << quint64(kDataFirst - 128) << 0u;
        // Locking the drive does not open the sectors of a volume mounted on it. That takes a lock
        // or a dismount of the volume itself.
        QTest::newRow("drive locked") << "drive lock" << quint64(kDataFirst) << uint(ERROR_ACCESS_DENIED);
        QTest::newRow("volume locked") << "volume lock" << quint64(kDataFirst) << 0u;
        QTest::newRow("volume dismounted") << "volume dismount" << quint64(kDataFirst) << 0u;
        QTest::newRow("volume locked, then unlocked") << "volume lock and unlock" << quint64(kDataFirst)
                                                      << uint(ERROR_ACCESS_DENIED);
        // A dismount lasts only as long as the handle that made it, so the volume counts as
        // mounted again after the close.
        QTest::newRow("volume dismounted by a handle since closed") << "volume dismount, closed"
                                                                    << quint64(kDataFirst) << uint(ERROR_ACCESS_DENIED);
    }

    // The state of C: is changed through the volume's handle, while the write goes through the
    // drive's. A row that passes therefore shows that the hold on the volume also clears the way
    // for another handle of this process.
    void rawWritesOntoAMountedVolume()
    {
        QFETCH(QString, holder);
        QFETCH(quint64, sector);
        QFETCH(uint, error);
        const Machine m = makeMachine();
        const QByteArray before = fileHash(m.source);
        HANDLE drive = openName("\\\\.\\PhysicalDrive0");
        HANDLE volume = openName("\\\\.\\C:");
        QVERIFY(drive != INVALID_HANDLE_VALUE && volume != INVALID_HANDLE_VALUE);
        if (holder == "drive lock")
            QCOMPARE(control(drive, FSCTL_LOCK_VOLUME), 0u);
        if (holder.startsWith("volume lock"))
            QCOMPARE(control(volume, FSCTL_LOCK_VOLUME), 0u);
        if (holder.endsWith("unlock"))
            QCOMPARE(control(volume, FSCTL_UNLOCK_VOLUME), 0u);
        if (holder.startsWith("volume dismount"))
            QCOMPARE(control(volume, FSCTL_DISMOUNT_VOLUME), 0u);
        if (holder.endsWith("closed")) {
            CloseHandle(volume);
            // Marks the handle as closed so that the end of the test does not close it a second
            // time.
            volume = INVALID_HANDLE_VALUE;
        }
        QCOMPARE(uint(transfer(drive, sector * 512, 65536, true)), error);
        QCOMPARE(transfer(drive, sector * 512, 65536, false), 0u); // reads always pass
        CloseHandle(drive);
        if (volume != INVALID_HANDLE_VALUE)
            CloseHandle(volume);
        // A refused write must leave the image as it was, including the sectors before the volume
        // in the row that only reaches into it.
        if (error)
            QCOMPARE(fileHash(m.source), before);
    }

    // A drive lock is the system's: the other handles of that drive can't
    // lock it, write to it or delete its layout until it is let go.
    void driveLockKeepsOtherHandlesOut_data()
    {
        QTest::addColumn<QString>("release"); // what the holder does before the other tries
        QTest::addColumn<uint>("error");
        QTest::newRow("held") << "" << uint(ERROR_ACCESS_DENIED);
        QTest::newRow("unlocked") << "unlock" << 0u;
        QTest::newRow("holder closed") << "close" << 0u;
    }

    void driveLockKeepsOtherHandlesOut()
    {
        QFETCH(QString, release);
        QFETCH(uint, error);
        const Machine m = makeMachine();
        HANDLE holder = openName("\\\\.\\PhysicalDrive1");
        HANDLE other = openName("\\\\.\\PhysicalDrive1");
        QVERIFY(holder != INVALID_HANDLE_VALUE && other != INVALID_HANDLE_VALUE);
        QCOMPARE(control(holder, FSCTL_LOCK_VOLUME), 0u);
        // Locking again through the handle that has the lock succeeds, and so does its write
        // below.
        QCOMPARE(control(holder, FSCTL_LOCK_VOLUME), 0u); // the holder again
        QCOMPARE(transfer(holder, 0, 65536, true), 0u);
        if (release == "unlock")
            QCOMPARE(control(holder, FSCTL_UNLOCK_VOLUME), 0u);
        if (release == "close") {
            CloseHandle(holder);
            holder = INVALID_HANDLE_VALUE;
        }
        // Taken after the holder's own write, which changes the image. An earlier hash would
        // differ even if the other handle wrote nothing.
        const QByteArray before = fileHash(m.target);
        QCOMPARE(uint(transfer(other, 65536, 65536, true)), error);
        QCOMPARE(transfer(other, 0, 65536, false), 0u); // reads pass
        QCOMPARE(uint(control(other, IOCTL_DISK_DELETE_DRIVE_LAYOUT)), error);
        if (error)
            QCOMPARE(fileHash(m.target), before);
        // The lock is asked for last, so that in the released rows the write and the deletion
        // above pass without the other handle holding a lock itself.
        QCOMPARE(uint(control(other, FSCTL_LOCK_VOLUME)), error);
        CloseHandle(other);
        if (holder != INVALID_HANDLE_VALUE)
            CloseHandle(holder);
    }

    // A lock another process holds keeps this one out as one held through
    // another handle here does, and ends with its holder however it ends.
    void lockOfAnotherProcess_data()
    {
        // "held" is what gets locked and "device" is where this process knocks. They differ where
        // a lock on C: has to stop requests made to drive 0, which C: lies on.
        QTest::addColumn<QString>("held");   // what the other process locks
        QTest::addColumn<QString>("action"); // what this one then asks
        QTest::addColumn<QString>("device"); // and through which device
        QTest::newRow("drive lock: lock") << "PhysicalDrive1" << "lock" << "PhysicalDrive1";
        QTest::newRow("drive lock: write") << "PhysicalDrive1" << "write" << "PhysicalDrive1";
        QTest::newRow("drive lock: layout deletion") << "PhysicalDrive1" << "delete layout" << "PhysicalDrive1";
        QTest::newRow("drive lock: dismount") << "PhysicalDrive1" << "dismount" << "PhysicalDrive1";
        QTest::newRow("volume lock: lock") << "C:" << "lock" << "C:";
        // Dismounted here before the other took the lock, so that only the
        // lock stands in the way.
        QTest::newRow("volume lock: write through the volume") << "C:" << "write" << "C:";
        QTest::newRow("volume lock: write through its drive onto it") << "C:" << "write" << "PhysicalDrive0";
        QTest::newRow("volume lock: layout deletion of its disk") << "C:" << "delete layout" << "PhysicalDrive0";
        QTest::newRow("volume lock: dismount") << "C:" << "dismount" << "C:";
    }

    void lockOfAnotherProcess()
    {
        QFETCH(QString, held);
        QFETCH(QString, action);
        QFETCH(QString, device);
        const Machine m = makeMachine();
        // Gives drive 1 a partition table, so that its layout deletion has something to delete and
        // the check for "EFI PART" holds on either image.
        GptSpec s;
        s.sectors = kTargetSectors;
        s.parts = demoLikeParts(kTargetSectors);
        QVERIFY(writeGpt(m.target, s));
        const QString image = device == "PhysicalDrive1" ? m.target : m.source;
        HANDLE h = openName("\\\\.\\" + device);
        // For C: both names stand for one handle, which is why it is closed only once at the end.
        HANDLE volume = device == "C:" ? h : openName("\\\\.\\C:");
        QVERIFY(h != INVALID_HANDLE_VALUE && volume != INVALID_HANDLE_VALUE);
        // Must come before the other process takes its lock, since a dismount is then refused, as
        // the last row shows. The handle stays open to the end, because the write after the kill
        // still relies on the dismount.
        if (action == "write" && held == "C:")
            QCOMPARE(control(volume, FSCTL_DISMOUNT_VOLUME), 0u);

        pelorintest::LockHolder holder({"\\\\.\\" + held});
        QVERIFY2(holder.holds(), qPrintable(holder.describe()));
        const QByteArray before = fileHash(image);
        QCOMPARE(uint(act(h, action, device)), uint(ERROR_ACCESS_DENIED));
        QCOMPARE(fileHash(image), before);
        // A refused layout deletion must not have taken the volume out or touched the table: byte
        // 512 is sector 1, where the GPT header starts with its signature.
        QVERIFY(hasVolume('C'));
        QCOMPARE(readAt(image, 512, 8), QByteArray("EFI PART"));

        holder.kill(); // SIGKILL: the kernel lets go of its locks
        // The same request on the same handle now passes, so it was the lock that stood in the way
        // and the refusal left no trace on the handle.
        QCOMPARE(uint(act(h, action, device)), 0u);
        CloseHandle(h);
        if (volume != h)
            CloseHandle(volume);
    }

    // The lock belongs to the disk, not to its number: a machine.json
    // renumbered while another process holds a drive does not let this one
    // past under the drive's new number, nor keep it off the drive that
    // now has the old one.
    void lockOfAnotherProcessFollowsTheDisk_data()
    {
        // Only the last row also swaps the places in the array. This tells a lock tied to the disk
        // from one tied to the number or to the position of the entry.
        QTest::addColumn<int>("targetNumber"); // the locked drive's number after the change
        QTest::addColumn<int>("systemNumber"); // and the other drive's
        QTest::addColumn<bool>("reordered");   // the entries change places too
        QTest::newRow("moved to another number") << 3 << 0 << false;
        QTest::newRow("numbers exchanged") << 0 << 1 << false;
        QTest::newRow("entries and numbers exchanged") << 0 << 1 << true;
    }

    void lockOfAnotherProcessFollowsTheDisk()
    {
        QFETCH(int, targetNumber);
        QFETCH(int, systemNumber);
        QFETCH(bool, reordered);
        const Machine m = makeMachine();
        pelorintest::LockHolder holder({"\\\\.\\PhysicalDrive1"});
        QVERIFY2(holder.holds(), qPrintable(holder.describe()));
        QVERIFY(sim::Machine::instance().update([&](QJsonObject &root) {
            // The JSON values are copies, so each changed object has to be put back into its
            // parent, up to root. Otherwise the edit is lost.
            QJsonArray drives = root.value("drives").toArray();
            patchDrive(drives, 0, {{"number", systemNumber}});
            patchDrive(drives, 1, {{"number", targetNumber}});
            // The swap comes after both patches, because patchDrive is given the position in the
            // array: 0 for the system drive and 1 for the target.
            if (reordered)
                drives = QJsonArray{drives[1], drives[0]};
            root.insert("drives", drives);
            QJsonArray volumes = root.value("volumes").toArray();
            QJsonObject c = volumes[0].toObject();
            QJsonObject extent = c.value("extents").toArray()[0].toObject();
            // The extent names its disk by number, so it has to move along for C: to stay on the
            // system drive.
            extent.insert("disk", systemNumber);
            c.insert("extents", QJsonArray{extent});
            volumes[0] = c;
            root.insert("volumes", volumes);
        }));
        const QByteArray before = fileHash(m.target);
        // Opened after the change, under the new number. In the exchanged rows the locked disk is
        // now PhysicalDrive0, although the other process locked it as PhysicalDrive1.
        HANDLE target = openName(QStringLiteral("\\\\.\\PhysicalDrive%1").arg(targetNumber));
        QVERIFY(target != INVALID_HANDLE_VALUE);
        QCOMPARE(uint(control(target, FSCTL_LOCK_VOLUME)), uint(ERROR_ACCESS_DENIED));
        QCOMPARE(uint(transfer(target, 65536, 65536, true)), uint(ERROR_ACCESS_DENIED));
        QCOMPARE(uint(control(target, IOCTL_DISK_DELETE_DRIVE_LAYOUT)), uint(ERROR_ACCESS_DENIED));
        QCOMPARE(fileHash(m.target), before);
        // In the exchanged rows this is PhysicalDrive1, the very name the other process used for
        // its lock, and yet it must be free. Closing the handle lets go of the lock taken here.
        HANDLE system = openName(QStringLiteral("\\\\.\\PhysicalDrive%1").arg(systemNumber));
        QCOMPARE(control(system, FSCTL_LOCK_VOLUME), 0u);
        CloseHandle(system);

        QVERIFY(holder.release()); // its input closed: it unlocks and ends
        QCOMPARE(control(target, FSCTL_LOCK_VOLUME), 0u);
        CloseHandle(target);
    }

    // Locks that cannot be kept (no lock folder can be made beside
    // machine.json) are refused, and so is what would have to ask them.
    void lockFolderThatCannotBeMade_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("device");
        QTest::newRow("drive lock") << "lock" << "PhysicalDrive1";
        QTest::newRow("volume lock") << "lock" << "C:";
        QTest::newRow("write to a drive") << "write" << "PhysicalDrive1";
        QTest::newRow("layout deletion") << "delete layout" << "PhysicalDrive1";
    }

    void lockFolderThatCannotBeMade()
    {
        QFETCH(QString, action);
        QFETCH(QString, device);
        const Machine m = makeMachine();
        // A plain file takes the name of the lock folder, so no folder can be created there. The
        // drive or volume itself still opens; only the requests are refused.
        QFile blocker(m.folder + "/locks");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        HANDLE h = openName("\\\\.\\" + device);
        QVERIFY(h != INVALID_HANDLE_VALUE);
        QCOMPARE(uint(act(h, action, device)), uint(ERROR_ACCESS_DENIED));
        CloseHandle(h);
    }

    void layoutDeletion_data()
    {
        // The members are merged into the entry of drive 1. The number under faults.deleteLayout
        // is what the deletion must return as its error, here 31.
        QTest::addColumn<QJsonObject>("members");
        QTest::addColumn<uint>("error");
        QTest::newRow("deleted") << QJsonObject() << 0u;
        QTest::newRow("write-protected") << QJsonObject{{"writeProtected", true}} << uint(ERROR_WRITE_PROTECT);
        QTest::newRow("refused") << QJsonObject{{"faults", QJsonObject{{"deleteLayout", 31}}}} << 31u;
    }

    void layoutDeletion()
    {
        QFETCH(QJsonObject, members);
        QFETCH(uint, error);
        // Drive 1 gets a volume E:, so that the test can see whether volumes leave with the
        // layout. The checks below are written as error != 0, since everything must stay after a
        // failure and go after a success.
        const Machine m = makeMachine(true, kSourceSectors, kTargetSectors, [&](QJsonArray &d, QJsonArray &v) {
            patchDrive(d, 1, members);
            v.append(volumeEntry("E", 1, 2048, kTargetSectors - 1));
        });
        GptSpec s;
        s.sectors = kTargetSectors;
        s.parts = demoLikeParts(kTargetSectors);
        writeGpt(m.target, s);
        HANDLE drive = openPhysicalDriveHandle(1);
        QCOMPARE(uint(deleteDriveLayout(drive)), error);
        // Sector 4096 lies within E:, so the write shows whether the volume still guards its
        // sectors. It uses the handle that asked for the deletion, with no reopening in between.
        const DWORD written = transfer(drive, 4096 * 512, 512, true);
        CloseHandle(drive);
        // C: lies on the other drive and must stay in every row.
        QVERIFY(hasVolume('C'));
        // The volumes leave with the layout, in machine.json too.
        QCOMPARE(hasVolume('E'), error != 0);
        QCOMPARE(QFile(m.folder + "/machine.json").open(QIODevice::ReadOnly), true);
        QFile json(m.folder + "/machine.json");
        json.open(QIODevice::ReadOnly);
        QCOMPARE(json.readAll().contains("\"E\""), error != 0);
        // Bit 0 stands for A:, so E: is bit 4, the value 16.
        QCOMPARE(bool(GetLogicalDrives() & (1u << ('E' - 'A'))), error != 0);
        QCOMPARE(readAt(m.target, 512, 8) == "EFI PART", error != 0);
        // GPT keeps a second header in the last sector of the disk. A deletion that cleared only
        // sector 1 would leave a table that tools can restore.
        QCOMPARE(readAt(m.target, (kTargetSectors - 1) * 512, 8) == "EFI PART", error != 0);
        if (error == 31)
            QCOMPARE(uint(written), uint(ERROR_ACCESS_DENIED)); // E: still mounted
        else if (error == 0)
            QCOMPARE(uint(written), 0u);
    }

    // A drive that cannot tell its size (faults.geometry) fails every
    // request that would tell it, and only those.
    void driveThatCannotTellItsSize_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<uint>("code");
        QTest::addColumn<uint>("error");
        const uint fault = ERROR_IO_DEVICE;
        QTest::newRow("geometry") << "PhysicalDrive1" << uint(IOCTL_DISK_GET_DRIVE_GEOMETRY) << fault;
        QTest::newRow("geometry-ex") << "PhysicalDrive1" << uint(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX) << fault;
        QTest::newRow("length") << "PhysicalDrive1" << uint(IOCTL_DISK_GET_LENGTH_INFO) << fault;
        QTest::newRow("partition 0") << "PhysicalDrive1" << uint(IOCTL_DISK_GET_PARTITION_INFO) << fault;
        QTest::newRow("partition 0, extended") << "PhysicalDrive1" << uint(IOCTL_DISK_GET_PARTITION_INFO_EX) << fault;
        // E: lies on drive 1, so a geometry request made to the volume meets the fault of its
        // drive. The volume's length, in the next row, does not depend on the drive's size and
        // still succeeds.
        QTest::newRow("geometry asked through a volume on it") << "E:" << uint(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX) << fault;
        QTest::newRow("the volume's own length") << "E:" << uint(IOCTL_DISK_GET_LENGTH_INFO) << 0u;
        QTest::newRow("layout") << "PhysicalDrive1" << uint(IOCTL_DISK_GET_DRIVE_LAYOUT_EX) << 0u;
        QTest::newRow("geometry of another drive") << "PhysicalDrive0" << uint(IOCTL_DISK_GET_DRIVE_GEOMETRY_EX) << 0u;
    }

    void driveThatCannotTellItsSize()
    {
        QFETCH(QString, device);
        QFETCH(uint, code);
        QFETCH(uint, error);
        makeMachine(true, kSourceSectors, kTargetSectors, [](QJsonArray &d, QJsonArray &v) {
            patchDrive(d, 1, {{"faults", QJsonObject{{"geometry", int(ERROR_IO_DEVICE)}}}});
            v.append(volumeEntry("E", 1, 2048, kTargetSectors - 1));
        });
        HANDLE h = openName("\\\\.\\" + device);
        QVERIFY(h != INVALID_HANDLE_VALUE);
        // One buffer large enough for the answer of each request in the table, so that a failure
        // does not come from a lack of room.
        QByteArray out(4096, '\0');
        DWORD returned = 0;
        const BOOL ok = DeviceIoControl(h, code, nullptr, 0, out.data(), DWORD(out.size()), &returned, nullptr);
        // Read before CloseHandle, which may set an error of its own. A failed request must also
        // report 0 bytes returned.
        const DWORD got = ok ? 0 : GetLastError();
        CloseHandle(h);
        QCOMPARE(uint(got), error);
        if (error)
            QCOMPARE(returned, 0u);
    }

    void driveGoneWhileOpen_data()
    {
        QTest::addColumn<bool>("pulledByTransfer");
        QTest::newRow("pulled at a sector") << true;
        QTest::newRow("taken out of machine.json") << false;
    }

    void driveGoneWhileOpen()
    {
        QFETCH(bool, pulledByTransfer);
        // In the pulled row drive 1 disappears once a transfer touches sector 300. In the other
        // row the entry stays unchanged here and is removed later through the machine.
        const Machine m = makeMachine(true, kSourceSectors, kTargetSectors, [&](QJsonArray &d, QJsonArray &) {
            if (pulledByTransfer)
                patchDrive(d, 1, {{"faults", QJsonObject{{"pullAt", 300}}}});
        });
        HANDLE drive = openPhysicalDriveHandle(1);
        QCOMPARE(transfer(drive, 0, 65536, true), 0u);
        if (pulledByTransfer) {
            // The first write covers sectors 0 to 127 and this one sector 400, so neither touches
            // 300. The read below covers 256 to 383 and does, which shows that reads pull the
            // drive too.
            QCOMPARE(transfer(drive, 400 * 512, 512, true), 0u); // past it, not touching it
            QCOMPARE(uint(transfer(drive, 256 * 512, 65536, false)), uint(ERROR_DEVICE_NOT_CONNECTED));
        } else {
            QVERIFY(sim::Machine::instance().update([](QJsonObject &root) {
                QJsonArray drives = root.value("drives").toArray();
                drives.removeAt(1);
                root.insert("drives", drives);
            }));
            // Another program's change reaches open handles within this.
            QThread::msleep(sim::kViewRefreshMs + 10);
        }
        // Every later request fails as on a removed device.
        QCOMPARE(uint(transfer(drive, 0, 512, false)), uint(ERROR_DEVICE_NOT_CONNECTED));
        QCOMPARE(uint(transfer(drive, 0, 512, true)), uint(ERROR_DEVICE_NOT_CONNECTED));
        // The sector count comes back as 0 rather than as the size known before the drive went.
        QCOMPARE(getDiskSectorCount(drive), 0ULL);
        CloseHandle(drive);
        sim::DriveSpec spec;
        // However the drive went, the machine no longer lists it, and opening it again fails as
        // for a number that never existed. Drive 0 must not be affected.
        QVERIFY(!sim::findDrive(1, &spec));
        QCOMPARE(openPhysicalDriveHandle(1), INVALID_HANDLE_VALUE);
        QCOMPARE(uint(GetLastError()), uint(ERROR_FILE_NOT_FOUND));
        QVERIFY(sim::findDrive(0, &spec));
    }

    void sectorsOf4096Bytes_data()
    {
        QTest::addColumn<qlonglong>("at");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<uint>("error");
        QTest::newRow("one sector") << 4096LL << 4096 << 0u;
        QTest::newRow("a chunk") << 65536LL << 65536 << 0u;
        // Offset and length are checked separately: here the offset is a whole sector and the
        // length is not. In the next row 51,200 is 100 * 512 but 12.5 * 4,096, so an offset that
        // suits 512-byte sectors is refused.
        QTest::newRow("512 bytes") << 4096LL << 512 << uint(ERROR_INVALID_PARAMETER);
        QTest::newRow("at byte 51,200") << 51200LL << 4096 << uint(ERROR_INVALID_PARAMETER);
    }

    void sectorsOf4096Bytes()
    {
        QFETCH(qlonglong, at);
        QFETCH(int, bytes);
        QFETCH(uint, error);
        makeMachine(true, kSourceSectors, kTargetSectors, [](QJsonArray &d, QJsonArray &) {
            patchDrive(d, 1, {{"sectorSize", 4096}});
        });
        HANDLE drive = openPhysicalDriveHandle(1);
        DISK_GEOMETRY_EX g;
        // The sector count stays in units of 512 bytes although the drive reports 4,096 bytes per
        // sector.
        QCOMPARE(getDiskGeometryEx(drive, &g), kTargetSectors);
        QCOMPARE(g.Geometry.BytesPerSector, 4096u);
        QCOMPARE(uint(transfer(drive, quint64(at), bytes, true)), error);
        CloseHandle(drive);
    }

    void sectorSizeInTheMachineFile_data()
    {
        // A QJsonValue column lets a row put a text where a number belongs.
        QTest::addColumn<QJsonValue>("sectorSize");
        QTest::addColumn<double>("sectors");
        QTest::addColumn<bool>("loads");
        QTest::newRow("4096") << QJsonValue(4096) << 65536.0 << true;
        // "sectors" counts 512-byte units, so 4,096-byte sectors need a multiple of 8: 65,536 / 8
        // is 8,192, while 65,537 leaves one over.
        QTest::newRow("4096, not whole sectors") << QJsonValue(4096) << 65537.0 << false;
        QTest::newRow("1024") << QJsonValue(1024) << 65536.0 << false;
        QTest::newRow("a text") << QJsonValue("big") << 65536.0 << false;
    }

    void sectorSizeInTheMachineFile()
    {
        QFETCH(QJsonValue, sectorSize);
        QFETCH(double, sectors);
        QFETCH(bool, loads);
        QJsonObject root = pelorintest::minimalMachine();
        QJsonObject d = driveEntry(0, "d.img", 0, "X");
        // insert replaces a member that is already there, so the row's values win over those of
        // driveEntry.
        d.insert("sectors", sectors);
        d.insert("sectorSize", sectorSize);
        root.insert("drives", QJsonArray{d});
        const QString folder = pelorintest::useMachine(root);
        QString error;
        QCOMPARE(sim::Machine::validateFolder(folder, &error), loads);
        // The message has to name one of the two members. Otherwise a folder refused for an
        // unrelated reason would pass for the expected refusal.
        if (!loads)
            QVERIFY2(error.contains("sectorSize") || error.contains("sectors"), qPrintable(error));
    }
};

PELORIN_TEST_MAIN(TestPlatformStorageVolumes)
#include "tst_platform_storage_volumes.moc"
