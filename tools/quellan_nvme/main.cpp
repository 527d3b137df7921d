// Firmware update tool for the Kavro drives of the TARNWICK family.
//
//   quellan_nvme --updatewexo \\.\PHYSICALDRIVE<n> fw=<image> output=<result file>
//
// It checks the image, opens the drive, checks that the drive takes the
// image's family, flashes it and then records the image's version as the
// drive's firmware revision in the machine. Whatever happens it prints one
// line saying what it did and, once it knows where, leaves a result file
// (on its error output it also says when the flash begins):
//
//   [Status]
//   Process=<0..100>     how far the update got
//   ErrCode=0x....       0x0000 or the cause of the failure
//   Result=PASS|NG|BUSY
//
// The codes are listed in docs/machine-format.md ("The firmware update
// tool"). The machine's failures.updateTool picks a misbehaviour to show.
#include "platform/fileapi.h"
#include "platform/sim/machine.h"
#include "platform/sim/storagemodel.h"
#include "platform/sim/toolmode.h"
#include "platform/win32.h"
#include "platform/winioctl.h"
#include "platform/wstr.h"
#include "resources/firmwareimage.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// One code per cause, so a result file says why an update failed.
namespace code {
constexpr const char *ok = "0x0000";
constexpr const char *badArguments = "0x0101";
constexpr const char *imageUnreadable = "0x0201";
constexpr const char *imageEmpty = "0x0202";
constexpr const char *imageShort = "0x0203";
constexpr const char *imageMagic = "0x0204";
constexpr const char *imageHeaderCrc = "0x0205";
constexpr const char *imagePayloadCrc = "0x0206";
constexpr const char *imageSize = "0x0207";
constexpr const char *imageHeader = "0x0208";
constexpr const char *imageRefused = "0x0209";
constexpr const char *noDrive = "0x0301";
constexpr const char *noIdentity = "0x0302";
constexpr const char *driveTakesNoImage = "0x0303";
constexpr const char *wrongFamily = "0x0304";
constexpr const char *driveChanged = "0x0401";
constexpr const char *powerLoss = "0x0402";
constexpr const char *recordFailed = "0x0403";
constexpr const char *busy = "0x0501";
constexpr const char *driveInUse = "0x0502";
} // namespace code

struct Outcome {
    int process = 1;
    QString errCode;
    QString result = QStringLiteral("NG");
    QString message;
};

QString g_output;

void say(const QString &line)
{
    sim::toolPrint(QStringLiteral("quellan_nvme: ") + line + QLatin1Char('\n'));
}

// The result replaces any earlier file in one step: a reader never sees
// half of it, and a crash before this point leaves none.
bool writeResult(const Outcome &o)
{
    if (g_output.isEmpty())
        return false;
    QSaveFile file(g_output);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QString text = QStringLiteral("[Status]\r\nProcess=%1\r\nErrCode=%2\r\nResult=%3\r\n")
                             .arg(o.process)
                             .arg(o.errCode, o.result);
    file.write(text.toUtf8());
    return file.commit();
}

int finish(const Outcome &o)
{
    const bool written = writeResult(o);
    say(written || g_output.isEmpty()
            ? o.message
            : o.message + QStringLiteral(" (the result file %1 could not be written)").arg(g_output));
    return o.result == QLatin1String("PASS") && written ? 0 : 1;
}

Outcome fail(int process, const char *errCode, const QString &message)
{
    Outcome o;
    o.process = process;
    o.errCode = QString::fromLatin1(errCode);
    o.message = message + QStringLiteral(" [") + o.errCode + QLatin1Char(']');
    return o;
}

QString textField(const unsigned char *b, size_t offset)
{
    const char *p = reinterpret_cast<const char *>(b + offset);
    return QString::fromLatin1(p, int(qstrnlen(p, kavrofw::kTextField)));
}

// What the image is, once it has passed every check.
struct Image {
    QString family;
    QString version;
};

bool checkImage(const QString &path, Image *image, Outcome *refusal)
{
    using namespace kavrofw;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *refusal = fail(1, code::imageUnreadable, QStringLiteral("cannot read the image %1").arg(path));
        return false;
    }
    // Never more than one byte beyond the size the image can have, so a
    // huge file is refused without being read whole.
    const QByteArray data = file.read(qint64(kImageSize) + 1);
    const auto *b = reinterpret_cast<const unsigned char *>(data.constData());
    if (data.isEmpty()) {
        *refusal = fail(1, code::imageEmpty, QStringLiteral("the image %1 is empty").arg(path));
        return false;
    }
    if (uint32_t(data.size()) < kHeaderSize) {
        *refusal = fail(1, code::imageShort,
                        QStringLiteral("the image %1 is too short for its header (%2 bytes)")
                            .arg(path, QString::number(data.size())));
        return false;
    }
    if (std::memcmp(b + kOffMagic, kMagic, sizeof kMagic) != 0) {
        *refusal = fail(1, code::imageMagic, QStringLiteral("%1 is not a firmware image").arg(path));
        return false;
    }
    if (readU32(b + kOffHeaderCrc) != crc32(b, kOffHeaderCrc)) {
        *refusal = fail(1, code::imageHeaderCrc,
                        QStringLiteral("the header checksum of the image %1 is wrong").arg(path));
        return false;
    }
    if (readU16(b + kOffHeaderVersion) != kHeaderVersion || readU16(b + kOffHeaderSize) != kHeaderSize
        || readU32(b + kOffPayloadOffset) != kHeaderSize) {
        *refusal = fail(1, code::imageHeader,
                        QStringLiteral("the image %1 has a header this tool does not know").arg(path));
        return false;
    }
    const uint32_t declared = readU32(b + kOffImageSize);
    const uint32_t payload = readU32(b + kOffPayloadSize);
    if (declared != uint32_t(data.size()) || declared != kImageSize || payload != declared - kHeaderSize) {
        *refusal = fail(1, code::imageSize,
                        QStringLiteral("the image %1 holds %2 bytes, its header says %3")
                            .arg(path, QString::number(data.size()), QString::number(declared)));
        return false;
    }
    if (readU32(b + kOffPayloadCrc) != crc32(b + kHeaderSize, payload)) {
        *refusal = fail(1, code::imagePayloadCrc,
                        QStringLiteral("the payload checksum of the image %1 is wrong").arg(path));
        return false;
    }
    image->family = textField(b, kOffFamily);
    image->version = textField(b, kOffVersion);
    return true;
}

struct Identity {
    QString serial;
    QString revision;
};

// The drive as its own storage descriptor names it.
bool readIdentity(const QString &device, Identity *identity, DWORD *error)
{
    HANDLE h = CreateFileW(wstr::of(device), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = GetLastError();
        return false;
    }
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    QByteArray buffer(4096, '\0');
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, buffer.data(),
                                    DWORD(buffer.size()), &returned, nullptr);
    *error = ok ? 0 : GetLastError();
    CloseHandle(h);
    if (!ok || returned < offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties))
        return false;
    STORAGE_DEVICE_DESCRIPTOR desc;
    std::memcpy(&desc, buffer.constData(), offsetof(STORAGE_DEVICE_DESCRIPTOR, RawDeviceProperties));
    const auto text = [&](DWORD offset) {
        if (offset == 0 || offset >= returned)
            return QString();
        const char *p = buffer.constData() + offset;
        return QString::fromLatin1(p, int(qstrnlen(p, returned - offset))).trimmed();
    };
    identity->serial = text(desc.SerialNumberOffset);
    identity->revision = text(desc.ProductRevisionOffset);
    return !identity->serial.isEmpty();
}

// True while drive n is still the drive that was checked.
bool stillThere(int number, const QString &device, const QString &serial)
{
    Identity now;
    DWORD error = 0;
    if (!readIdentity(device, &now, &error))
        return false;
    sim::DriveSpec spec;
    return sim::findDrive(number, &spec) && spec.serial.trimmed() == serial && now.serial == serial;
}

// The drive claimed for the whole flash the way a migration or an erase
// claims its target (the drive lock on a handle of the physical drive), so
// that neither they nor a second update reach it meanwhile, and this
// update does not start on a drive one of them holds. Released when this
// goes, or with the process.
class DriveClaim
{
public:
    ~DriveClaim()
    {
        if (m_handle == INVALID_HANDLE_VALUE)
            return;
        DWORD returned = 0;
        if (m_locked)
            DeviceIoControl(m_handle, FSCTL_UNLOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr);
        CloseHandle(m_handle);
    }
    // 0, or the error of the open or of the lock (*lockRefused tells which).
    DWORD claim(const QString &device, bool *lockRefused)
    {
        *lockRefused = false;
        m_handle = CreateFileW(wstr::of(device), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (m_handle == INVALID_HANDLE_VALUE)
            return GetLastError();
        DWORD returned = 0;
        if (!DeviceIoControl(m_handle, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned, nullptr)) {
            *lockRefused = true;
            return GetLastError();
        }
        m_locked = true;
        return 0;
    }

private:
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    bool m_locked = false;
};

QString updateToolMode()
{
    return sim::Machine::instance()
        .root()
        .value(QStringLiteral("failures"))
        .toObject()
        .value(QStringLiteral("updateTool"))
        .toString();
}

// "busy": the drive is busy the first time it is asked and free the next
// time. The marker in the machine folder carries that over to the next run.
QString busyMarker(const QString &serial)
{
    QString name = serial;
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    return sim::Machine::instance().folder() + QStringLiteral("/quellan_nvme-busy-") + name;
}

// The hanging modes say in the machine folder that they hang now, their
// close request settled, so a test stops them at that point.
void markHanging()
{
    QFile mark(sim::Machine::instance().folder() + QStringLiteral("/quellan_nvme-hanging"));
    mark.open(QIODevice::WriteOnly);
}

// A crash, without leaving a core file wherever the caller runs.
[[noreturn]] void dieOfSignal()
{
    const struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

int run(const QStringList &args)
{
    QString device, imagePath;
    bool update = false;
    for (const QString &a : args) {
        if (a.compare(QLatin1String("--updatewexo"), Qt::CaseInsensitive) == 0)
            update = true;
        else if (a.startsWith(QLatin1String("fw="), Qt::CaseInsensitive))
            imagePath = a.mid(3);
        else if (a.startsWith(QLatin1String("output="), Qt::CaseInsensitive))
            g_output = a.mid(7);
        else if (a.startsWith(QLatin1String("\\\\.\\")))
            device = a;
    }
    if (g_output.isEmpty()) {
        say(QStringLiteral("usage: quellan_nvme --updatewexo \\\\.\\PHYSICALDRIVE<n> fw=<image> "
                           "output=\"<result file>\""));
        return 2;
    }
    static const QRegularExpression deviceName(QStringLiteral("^\\\\\\\\\\.\\\\PHYSICALDRIVE(\\d+)$"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = deviceName.match(device);
    bool numberOk = false;
    const int number = m.hasMatch() ? m.captured(1).toInt(&numberOk) : -1;
    if (!update || imagePath.isEmpty() || !numberOk)
        return finish(fail(1, code::badArguments,
                           QStringLiteral("expected --updatewexo \\\\.\\PHYSICALDRIVE<n> fw=<image> output=<file>, "
                                          "got: %1")
                               .arg(args.join(QLatin1Char(' ')))));

    const QString mode = updateToolMode();
    if (mode == QLatin1String("silent"))
        return 0;
    if (mode == QLatin1String("hang")) {
        // The close request ends it, leaving a mark that it was asked.
        static QByteArray closedMark;
        closedMark = QFile::encodeName(sim::Machine::instance().folder() + QStringLiteral("/quellan_nvme-closed"));
        std::signal(SIGTERM, [](int) {
            const int fd = ::open(closedMark.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0)
                ::close(fd);
            _exit(143);
        });
        markHanging();
        sim::sleepForever();
    }
    if (mode == QLatin1String("hangIgnoreTerm")) {
        std::signal(SIGTERM, SIG_IGN);
        markHanging();
        sim::sleepForever();
    }
    if (mode == QLatin1String("crash")) {
        say(QStringLiteral("updating %1 with %2").arg(device, imagePath));
        dieOfSignal();
    }
    if (mode == QLatin1String("crashSilently"))
        dieOfSignal();
    if (mode == QLatin1String("noDrive"))
        return finish(fail(1, code::noDrive, QStringLiteral("cannot open %1").arg(device)));

    Image image;
    Outcome refusal;
    if (!checkImage(imagePath, &image, &refusal))
        return finish(refusal);
    if (mode == QLatin1String("rejectImage"))
        return finish(fail(1, code::imageRefused, QStringLiteral("%1 refused the image %2").arg(device, imagePath)));

    Identity identity;
    DWORD error = 0;
    if (!readIdentity(device, &identity, &error)) {
        return finish(error != 0 && error != ERROR_INVALID_FUNCTION
                          ? fail(1, code::noDrive, QStringLiteral("cannot open %1 (error %2)").arg(device, QString::number(error)))
                          : fail(1, code::noIdentity, QStringLiteral("%1 does not give its serial number").arg(device)));
    }
    sim::DriveSpec spec;
    if (!sim::findDrive(number, &spec) || spec.serial.trimmed() != identity.serial)
        return finish(fail(1, code::noDrive, QStringLiteral("cannot open %1").arg(device)));
    if (spec.firmwareFamily.isEmpty())
        return finish(fail(1, code::driveTakesNoImage,
                           QStringLiteral("%1 (%2) takes no firmware image").arg(device, identity.serial)));
    if (spec.firmwareFamily != image.family)
        return finish(fail(1, code::wrongFamily,
                           QStringLiteral("%1 (%2) takes %3 images, not %4")
                               .arg(device, identity.serial, spec.firmwareFamily, image.family)));

    DriveClaim drive;
    bool lockRefused = false;
    if (const DWORD claimError = drive.claim(device, &lockRefused)) {
        return finish(lockRefused ? fail(1, code::driveInUse,
                                         QStringLiteral("%1 (%2) is in use by another program (error %3)")
                                             .arg(device, identity.serial, QString::number(claimError)))
                                  : fail(1, code::noDrive, QStringLiteral("cannot open %1 (error %2)")
                                                               .arg(device, QString::number(claimError))));
    }

    if (mode == QLatin1String("busy")) {
        QFile marker(busyMarker(identity.serial));
        if (!marker.exists()) {
            marker.open(QIODevice::WriteOnly);
            marker.close();
            Outcome o;
            o.process = 50;
            o.errCode = QString::fromLatin1(code::busy);
            o.result = QStringLiteral("BUSY");
            o.message = QStringLiteral("%1 is busy, try again [%2]").arg(device, o.errCode);
            return finish(o);
        }
        marker.remove();
    }

    // The flash: the drive must stay the drive that was checked all along.
    const int flashMs = spec.firmwareFlashMs;
    std::fprintf(stderr, "quellan_nvme: flashing %s\n", qPrintable(device));
    std::fflush(stderr);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 elapsed = clock.elapsed();
        if (mode == QLatin1String("powerLoss") && elapsed >= flashMs / 2)
            return finish(fail(50, code::powerLoss,
                               QStringLiteral("%1 lost power halfway through the flash; firmware %2 kept")
                                   .arg(device, identity.revision)));
        if (!stillThere(number, device, identity.serial))
            return finish(fail(50, code::driveChanged,
                               QStringLiteral("%1 (%2) went away during the flash").arg(device, identity.serial)));
        if (elapsed >= flashMs)
            break;
        QThread::msleep(ulong(qBound<qint64>(1, flashMs - elapsed, 20)));
    }

    // The new revision goes only into the drive that was flashed: one that
    // took its number meanwhile is left as it is.
    bool found = false;
    const bool written = sim::Machine::instance().update([&](QJsonObject &root) {
        QJsonArray drives = root.value(QStringLiteral("drives")).toArray();
        for (int i = 0; i < drives.size(); ++i) {
            QJsonObject d = drives.at(i).toObject();
            if (d.value(QStringLiteral("number")).toInt(-1) != number
                || d.value(QStringLiteral("serial")).toString().trimmed() != identity.serial)
                continue;
            d.insert(QStringLiteral("firmware"), image.version);
            drives.replace(i, d);
            found = true;
            break;
        }
        if (found)
            root.insert(QStringLiteral("drives"), drives);
    });
    if (!written)
        return finish(fail(99, code::recordFailed,
                           QStringLiteral("the new firmware of %1 could not be recorded").arg(device)));
    if (!found)
        return finish(fail(99, code::driveChanged,
                           QStringLiteral("%1 (%2) went away during the flash").arg(device, identity.serial)));

    Outcome done;
    done.process = 100;
    done.errCode = QString::fromLatin1(code::ok);
    done.result = QStringLiteral("PASS");
    done.message = QStringLiteral("%1 (%2) updated from %3 to %4")
                       .arg(device, identity.serial, identity.revision, image.version);
    return finish(done);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return run(app.arguments().mid(1));
}
