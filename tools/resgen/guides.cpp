/*
 * Writes the user guide as an A4 PDF in English or Chinese. writeGuide() picks one set of texts,
 * has drawCover() paint the first page by hand, then lets QTextDocument lay out the rich-text
 * chapters as one long column and paints that column slice by slice, one slice per page. Cover and
 * chapters share one painter, a millimetre unit derived from the page width and one rendered
 * picture of the main window. The chapters name their images by figure: addresses and take sizes
 * and caption from %...% placeholders, so those names must agree between both texts and
 * writeGuide().
 */
#include "guides.h"

#include "paint.h"
#include "pictures.h"

#include <QAbstractTextDocumentLayout>
#include <QLinearGradient>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

namespace guides {
namespace {

// Everything in the guide that depends on the language. Only body is parsed as HTML; the other
// fields are used as plain text. figure is used both ways, drawn under the cover picture and
// inserted into body as markup, so it must read the same in both: no tags, no & and no <.
struct Texts {
    QString title;       // document title (PDF metadata, running header)
    QString coverTitle;  // large line on the cover
    QString coverSub;    // line under it
    QString edition;     // edition and program version
    QString figure;      // caption of the main window figure
    QString footer;      // small print on the cover
    QString body;        // the chapters, as rich text
};

// The Chinese face sets curly quotes full width, so the English text uses
// straight ones. Keep each chapter short: the guide is opened from the program's Help
// button and should answer "what does this page do, what must I watch".
Texts englishTexts()
{
    Texts t;
    t.title = QStringLiteral("Kavro Pelorin User Guide");
    t.coverTitle = QStringLiteral("Kavro Pelorin");
    t.coverSub = QStringLiteral("User Guide");
    // Edition and version are typed out here and again in chineseTexts(); neither is derived from
    // the other, so change both together.
    t.edition = QStringLiteral("Edition A1 \u00B7 for Pelorin V1.0");
    t.figure = QStringLiteral("The main window with the drive information page");
    t.footer = QStringLiteral("Kavro Pelorin is the drive utility for owners of Kavro solid-state drives.");
    // The raw string ends at the first closing parenthesis directly followed by a double quote, so
    // that pair must not occur in the chapters; writing quoted phrases with &quot; keeps it out.
    // Percent signs are ordinary text unless they form one of the placeholder names. The paragraph
    // around figure:main sets its line height back to 100%, because the 135% from styleSheet()
    // would apply to the height of the picture as well and leave a gap.
    t.body = QStringLiteral(R"(
<h1>1&nbsp;&nbsp;Before you start</h1>
<p>Kavro Pelorin shows the condition of the drives in your computer, copies your system to a new drive,
updates the firmware of Kavro SSDs and erases drives completely. It runs on Windows and asks for
administrator rights when it starts, because it talks to the drives directly.</p>
<ul>
<li>Back up important data before a migration, a firmware update or an erase.</li>
<li>Only one copy of the program runs at a time. A second start shows
&quot;The software is running, please try again!&quot; and ends.</li>
<li>At the first start the program speaks the language of your Windows (Chinese on Chinese systems,
English elsewhere). You can change it at any time on the Settings page.</li>
</ul>

<h1>2&nbsp;&nbsp;The main window</h1>
<p>While the program looks for drives, a start picture with a progress bar is shown. Then the main
window opens on the drive information page.</p>
<p style="line-height: 100%;"><img src="figure:main" width="%FIGW%"></p>
<p class="caption">Figure 1 &ndash; %FIGCAPTION%</p>
<ul>
<li><b>Page buttons</b> (left): Drive Info, Data Migration, Firmware Update, Secure Erase and Settings.</li>
<li><b>Refresh</b> (top right, round arrow): scans the drives again, for example after you connected
a drive. A small window shows &quot;scanning for drive information&quot; meanwhile.</li>
<li><b>Minimise</b> and <b>Close</b> sit beside it. Closing the window ends the program.</li>
<li><b>About</b> shows the program version and a button that opens the Kavro download page.
<b>Help</b> opens this guide. The Kavro logo opens the Kavro web site.</li>
</ul>

<h1>3&nbsp;&nbsp;Drive information</h1>
<p>Choose a drive in the <b>Drive</b> list at the top. Each entry shows the model, the capacity and the
drive letters of its volumes. The panel below lists the serial number, the firmware version, the
interface with its transfer mode, the capacity, the space not yet assigned to a volume
(&quot;Undistributed&quot;) and the total amount of data written to the drive. The bar shows how much of
the volumes is used and how much is available.</p>
<table cellspacing="12"><tr>
<td><img src="figure:good" width="%BADGEW%"></td><td><img src="figure:caution" width="%BADGEW%"></td>
<td><img src="figure:bad" width="%BADGEW%"></td>
<td valign="middle">The three panels at the bottom show the drive's <b>health</b> (good, caution
or bad, judged from its S.M.A.R.T. data), its remaining <b>life</b> and its <b>temperature</b>.</td>
</tr></table>
<ul>
<li><b>Life</b> is calculated for Kavro drives from the data written and the rated endurance of the
model. Other drives show &quot;-%&quot;. The ring turns orange at 40 % and red at 10 %.</li>
<li><b>Temperature</b> is shown in degrees Celsius; the ring turns orange above 60 &deg;C.</li>
<li><b>S.M.A.R.T.</b> opens the attribute table of the drive: number, name and raw value of every
attribute. The <b>Raw Values</b> menu switches between decimal and hexadecimal numbers.</li>
</ul>
<p>If a drive shows <b>Caution</b> or <b>Bad</b>, back up its data soon and contact the maker of the
drive.</p>

<h1>4&nbsp;&nbsp;Data migration</h1>
<p>Data Migration copies the disk that holds your running Windows, sector by sector, onto another
drive and adapts the target's partition table (GPT or MBR), so that you can start your computer
from the new drive.</p>
<ol>
<li>The <b>Source Disk</b> is the system disk; it is chosen for you.</li>
<li>Choose the <b>Target Disk</b>. Its capacity must be larger than the source disk's.
<b>Everything on the target disk is deleted.</b></li>
<li>Press <b>START</b> and confirm with <b>Yes</b>. The bar shows the progress together with the elapsed
and the remaining time. <b>CANCEL</b> stops the copy; the target is then not usable.</li>
<li>When &quot;completed&quot; is reported, shut the computer down, and choose the new drive as the
boot drive in the firmware setup of your computer if it does not start from it by itself.</li>
</ol>
<p>Keep the computer running during the migration and do not work with the system that is being
copied. Refresh is not available while a migration runs. The program refuses a target that is the
source itself, a target that is too small or offline, and reports a disk that is in use.</p>

<h1>5&nbsp;&nbsp;Firmware update</h1>
<p>Choose a Kavro drive and press <b>CHECK</b>. When a newer firmware is available for the drive's
current firmware version, a window offers the update; otherwise you are told that you already run the
latest version.</p>
<ul>
<li>Back up your data before you press <b>UPDATE</b>.</li>
<li>Do not disconnect the drive and do not switch the computer off while the update runs. It may take a
few minutes; an animation shows that it is working.</li>
<li>A message tells you whether the update succeeded. Press Refresh afterwards to see the new firmware
version.</li>
</ul>

<h1>6&nbsp;&nbsp;Secure erase</h1>
<p>Secure Erase overwrites every sector of a drive with zeros. All data and all partitions of the
drive are removed and <b>cannot be restored</b>.</p>
<ol>
<li>Choose the drive. The drive that holds the running system is not offered.</li>
<li>Read the notes and press <b>Secure Erase</b>.</li>
<li>Confirm the drive, then tick the box &quot;I allow this utility to erase the listed device.&quot;
and press <b>Yes</b>.</li>
<li>The progress window shows the percentage and the remaining time. <b>Close</b> stops the erase; the
part already erased stays erased.</li>
</ol>
<p>Erasing takes a long time on large drives. Keep the cable connected and the computer running:
an interruption can damage the drive. Drives in USB enclosures are refused.</p>

<h1>7&nbsp;&nbsp;Settings</h1>
<ul>
<li><b>System Information</b> lists the operating system, the processor, the usable memory, the main
board and the BIOS version.</li>
<li><b>TRIM</b> switches Windows' TRIM commands for SSDs on or off. Keep it on: it keeps an SSD fast.
If switching fails, check that you run Windows 7 or later and that the SSD supports TRIM.</li>
<li><b>Language</b> chooses English or &#x7B80;&#x4F53;&#x4E2D;&#x6587; (Simplified Chinese). All pages change at
once; open windows keep their language until they are opened again.</li>
<li><b>System Log</b>: <b>Export</b> saves a text report of your system and of all drives, with their
S.M.A.R.T. data. Send it along when you ask Kavro support for help.</li>
</ul>

<h1>8&nbsp;&nbsp;If something goes wrong</h1>
<ul>
<li><b>A drive is missing:</b> check its cable and power, then press Refresh. Some USB enclosures do not
pass the drive's data through.</li>
<li><b>The life shows &quot;-%&quot;:</b> the drive is not a Kavro drive, or its rated endurance is not
known to the program.</li>
<li><b>Where are the program's files?</b> In your temporary folder: the log file
KavroPelorin.log, the settings file KavroPelorin.ini, and copies of the user guides.</li>
</ul>
)");
    return t;
}

// Has the same chapters in the same order as englishTexts(), with the same image addresses and
// placeholders. writeGuide() treats both bodies alike, so a placeholder spelt differently here
// would be printed as it stands. A change to the content of one language has to be carried over to
// the other by hand.
Texts chineseTexts()
{
    Texts t;
    // fromUtf8() decodes the bytes of the narrow literal, so the file must be stored as UTF-8 and
    // compiled with UTF-8 as the execution character set, or the characters come out garbled.
    t.title = QString::fromUtf8("卡沃 Pelorin 用户手册");
    t.coverTitle = QString::fromUtf8("卡沃 Pelorin");
    t.coverSub = QString::fromUtf8("用户手册");
    t.edition = QString::fromUtf8("A1 版 · 适用于 Pelorin V1.0");
    t.figure = QString::fromUtf8("主窗口与设备信息页面");
    t.footer = QString::fromUtf8("卡沃 Pelorin 是为卡沃固态硬盘用户提供的硬盘工具软件。");
    // Full-width brackets and quotes cannot end the raw string, but an ASCII parenthesis followed
    // by an ASCII double quote would, just as in the English body.
    t.body = QString::fromUtf8(R"(
<h1>1&nbsp;&nbsp;使用前须知</h1>
<p>卡沃 Pelorin 可以显示电脑中各个硬盘的状态，将系统迁移到新硬盘，升级卡沃固态硬盘的固件，并彻底擦除硬盘数据。本软件运行于 Windows 系统，启动时需要管理员权限，因为它要直接访问硬盘。</p>
<ul>
<li>在进行数据迁移、固件升级或数据擦除之前，请先备份重要数据。</li>
<li>同一时间只能运行一个本软件。再次启动时会提示“软件已运行，请重试！”并退出。</li>
<li>首次启动时，软件使用与 Windows 相同的语言（中文系统为简体中文，其他系统为英文）。您可以随时在“系统设置”页面更改语言。</li>
</ul>

<h1>2&nbsp;&nbsp;主窗口</h1>
<p>软件查找硬盘期间会显示带进度条的启动画面，随后主窗口打开并显示设备信息页面。</p>
<p style="line-height: 100%;"><img src="figure:main" width="%FIGW%"></p>
<p class="caption">图 1 – %FIGCAPTION%</p>
<ul>
<li><b>页面按钮</b>（左侧）：硬盘信息、数据迁移、固件升级、安全擦除和系统设置。</li>
<li><b>刷新</b>（右上角的圆形箭头）：重新扫描硬盘，例如在接入新硬盘之后。扫描期间会显示“正在扫描驱动器信息”。</li>
<li>旁边是<b>最小化</b>和<b>关闭</b>按钮。关闭主窗口即退出软件。</li>
<li><b>关于</b>显示软件版本，并提供打开卡沃下载页面的按钮；<b>帮助</b>打开本手册；点击卡沃标志可打开卡沃网站。</li>
</ul>

<h1>3&nbsp;&nbsp;硬盘信息</h1>
<p>在顶部的<b>设备</b>列表中选择硬盘。每一项显示型号、容量以及该硬盘上各分区的盘符。下方面板列出序列号、固件版本、接口及传输模式、容量、尚未分配给分区的空间（“未分配”）以及写入硬盘的数据总量。进度条显示分区的已用空间和可用空间。</p>
<table cellspacing="12"><tr>
<td><img src="figure:good" width="%BADGEW%"></td><td><img src="figure:caution" width="%BADGEW%"></td>
<td><img src="figure:bad" width="%BADGEW%"></td>
<td valign="middle">底部的三个面板显示硬盘的<b>健康</b>状态（良好、警告或损坏，根据 S.M.A.R.T. 数据判断）、剩余<b>寿命</b>和<b>温度</b>。</td>
</tr></table>
<ul>
<li><b>寿命</b>：卡沃硬盘根据写入数据量和该型号的额定写入寿命计算；其他硬盘显示“-%”。寿命低于 40% 时圆环变为橙色，低于 10% 时变为红色。</li>
<li><b>温度</b>以摄氏度显示，高于 60℃ 时圆环变为橙色。</li>
<li><b>S.M.A.R.T.</b> 按钮打开硬盘的属性表：每个属性的编号、名称和原始值。通过<b>原始值</b>菜单可在十进制和十六进制之间切换。</li>
</ul>
<p>如果硬盘显示<b>警告</b>或<b>损坏</b>，请尽快备份数据，并联系硬盘厂商。</p>

<h1>4&nbsp;&nbsp;数据迁移</h1>
<p>数据迁移功能将正在运行的 Windows 所在的磁盘逐扇区复制到另一块硬盘，并调整目标硬盘的分区表（GPT 或 MBR），之后即可从新硬盘启动电脑。</p>
<ol>
<li><b>源硬盘</b>即系统盘，由软件自动选定。</li>
<li>选择<b>目标硬盘</b>。其容量必须大于源硬盘。<b>目标硬盘上的所有数据都将被删除。</b></li>
<li>点击<b>开始</b>，并点击<b>是</b>确认。进度条显示迁移进度以及已用时间和剩余时间。点击<b>取消</b>可停止复制，此时目标硬盘不可使用。</li>
<li>提示迁移完成后，请关闭电脑；如果电脑不能自动从新硬盘启动，请在电脑的固件设置中将新硬盘设为启动盘。</li>
</ol>
<p>迁移过程中请保持电脑正常运行，不要对正在迁移的系统进行任何操作。迁移期间无法刷新。如果目标硬盘就是源硬盘、容量不足或处于脱机状态，软件将拒绝迁移；磁盘正在被使用时也会给出提示。</p>

<h1>5&nbsp;&nbsp;固件升级</h1>
<p>选择一块卡沃硬盘并点击<b>检查版本</b>。如果该硬盘当前的固件版本有可用的新固件，软件会弹出升级窗口；否则会提示当前固件版本已是最新。</p>
<ul>
<li>点击<b>升级</b>之前，请先备份数据。</li>
<li>升级过程中请勿断开硬盘连接，也不要关闭电源。升级可能需要几分钟，期间会显示动画。</li>
<li>升级结束后会提示是否成功。之后请点击刷新，查看新的固件版本。</li>
</ul>

<h1>6&nbsp;&nbsp;安全擦除</h1>
<p>安全擦除会用零覆盖硬盘的每一个扇区。硬盘上的所有数据和分区都将被删除，并且<b>无法恢复</b>。</p>
<ol>
<li>选择硬盘。正在运行的系统所在的硬盘不会列出。</li>
<li>阅读注意事项，然后点击<b>安全擦除</b>。</li>
<li>确认所选设备，勾选“我已阅读注意事项并同意此程序对所选硬盘执行擦除操作。”，然后点击<b>是</b>。</li>
<li>进度窗口显示擦除百分比和剩余时间。点击<b>关闭</b>可停止擦除，已擦除的部分无法恢复。</li>
</ol>
<p>大容量硬盘的擦除耗时较长。请保持线缆连接并保持电脑运行，中途断开可能导致硬盘损坏。USB 硬盘盒中的硬盘不能擦除。</p>

<h1>7&nbsp;&nbsp;系统设置</h1>
<ul>
<li><b>系统信息</b>列出操作系统、处理器、内存、主板型号和 BIOS 版本。</li>
<li><b>TRIM</b> 开关用于开启或关闭 Windows 对固态硬盘的 TRIM 功能。建议保持开启，以保持固态硬盘的性能。如开启失败，请检查操作系统是否为 Win7 以上版本，所用固态硬盘是否支持 TRIM 功能。</li>
<li><b>语言</b>可选择 English（英文）或简体中文，所有页面立即切换；已打开的窗口在重新打开后才会使用新语言。</li>
<li><b>系统日志</b>：点击<b>导出</b>可保存一份包含系统信息和所有硬盘（含 S.M.A.R.T. 数据）的文本报告。向卡沃技术支持求助时，请附上这份报告。</li>
</ul>

<h1>8&nbsp;&nbsp;常见问题</h1>
<ul>
<li><b>找不到硬盘：</b>请检查数据线和电源，然后点击刷新。部分 USB 硬盘盒不能传递硬盘的数据。</li>
<li><b>寿命显示“-%”：</b>该硬盘不是卡沃硬盘，或软件中没有该型号的额定写入寿命。</li>
<li><b>软件的文件保存在哪里？</b>在您的临时文件夹中：日志文件 KavroPelorin.log、设置文件 KavroPelorin.ini 以及用户手册的副本。</li>
</ul>
)");
    return t;
}

// The part of HTML styling that QTextDocument understands, shared by both languages. Sizes and
// margins are in points, which the layout converts with the resolution of its paint device, so
// they hold on paper. The caption rule only overrides what it names; its paragraphs still take the
// 135% line height from the p rule.
QString styleSheet()
{
    return QStringLiteral(
        "h1 { color: #003CA6; font-size: 15pt; font-weight: bold; margin-top: 18pt; margin-bottom: 6pt; }"
        "p { margin-top: 3pt; margin-bottom: 6pt; line-height: 135%; }"
        "li { margin-bottom: 3pt; line-height: 135%; }"
        "p.caption { color: #5873BA; font-size: 9pt; margin-top: 2pt; margin-bottom: 10pt; }"
        "td { color: #1A2B4C; }");
}

// Paints the first page with absolute positions, all in millimetres from the page edges, so
// nothing flows: a longer text does not push the next one down. The 22 mm left edge of the texts
// matches the side margin of the chapter pages in writeGuide(). figure must not be null, since its
// width is a divisor.
void drawCover(QPainter &p, const QRectF &page, const Texts &t, const QImage &figure)
{
    using namespace paint;
    // A4 is 210 mm wide, so mm is one millimetre in device pixels. At 300 dpi the page is about
    // 2480 pixels wide and mm about 11.8. Vertical distances use the same unit.
    const qreal mm = page.width() / 210.0;
    // Starts at the very edge of the paper, which works only because writeGuide() sets the page
    // margins to zero.
    const QRectF band(page.left(), page.top(), page.width(), 95 * mm);
    QLinearGradient g(band.topLeft(), band.bottomRight());
    g.setColorAt(0.0, kNavyDeep);
    g.setColorAt(0.6, kNavy);
    g.setColorAt(1.0, kBlue);
    p.fillRect(band, g);
    QLinearGradient stripe(band.bottomLeft(), band.bottomRight());
    stripe.setColorAt(0.0, kBrand);
    stripe.setColorAt(1.0, kCyan);
    // Sits directly under the band, from 95 to 97.2 mm. It has its own gradient, running left to
    // right instead of diagonally.
    p.fillRect(QRectF(band.left(), band.bottom(), band.width(), 2.2 * mm), stripe);

    emblem(p, QRectF(page.left() + 22 * mm, page.top() + 24 * mm, 16 * mm, 16 * mm));
    wordmark(p, QPointF(page.left() + 42 * mm, page.top() + 37 * mm), 13 * mm, Qt::white);
    p.setFont(uiFont(12 * mm, QFont::Bold));
    p.setPen(Qt::white);
    // With a QPointF, drawText() places the baseline, not the top, of the text at that point, so
    // the 64, 77 and 86 mm here and below are baselines.
    p.drawText(QPointF(page.left() + 22 * mm, page.top() + 64 * mm), t.coverTitle);
    p.setFont(uiFont(7 * mm));
    p.setPen(QColor(0xC5, 0xD9, 0xFF));
    p.drawText(QPointF(page.left() + 22 * mm, page.top() + 77 * mm), t.coverSub);
    p.setFont(uiFont(4 * mm));
    // Still drawn in the pale blue pen set for coverSub.
    p.drawText(QPointF(page.left() + 22 * mm, page.top() + 86 * mm), t.edition);

    const qreal fw = 160 * mm;
    // Keeps the picture's proportions; fw is a qreal, so the division is not cut to an integer. A
    // picture of 1000 x 600 pixels comes out 160 x 96 mm.
    const qreal fh = fw * figure.height() / figure.width();
    // Centred, so 25 mm stay free on each side. With a height of 96 mm the picture ends at 214 mm
    // and its caption at 223 mm, well above the footer, which starts at 275 mm. The caption would
    // reach the footer once the picture is about 148 mm high.
    const QRectF fr(page.center().x() - fw / 2, page.top() + 118 * mm, fw, fh);
    p.drawImage(fr, figure);
    p.setFont(uiFont(3.4 * mm));
    p.setPen(kMuted);
    p.drawText(QRectF(fr.left(), fr.bottom() + 3 * mm, fr.width(), 6 * mm), Qt::AlignHCenter | Qt::AlignTop, t.figure);

    p.setFont(uiFont(3.4 * mm));
    p.setPen(kMuted);
    p.drawText(QRectF(page.left() + 22 * mm, page.bottom() - 22 * mm, page.width() - 44 * mm, 8 * mm),
               Qt::AlignLeft | Qt::AlignVCenter, t.footer);
}

}  // namespace

// Creates the PDF at path. Returns false if painting on it cannot begin; error is set only in that
// case and may be null.
bool writeGuide(const QString &path, bool chinese, QString *error)
{
    const Texts t = chinese ? chineseTexts() : englishTexts();
    // Declared before the painter, so it is destroyed after it. The text document below also uses
    // it as its paint device.
    QPdfWriter writer(path);
    // Resolution and page layout have to be set before painting begins and before width() and
    // height() are read, because page, mm and every position follow from them.
    writer.setResolution(300);
    // No margins, so that page covers the whole sheet; the chapter pages get theirs from body.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    writer.setTitle(t.title);
    writer.setCreator(QStringLiteral("Kavro"));

    QPainter p;
    if (!p.begin(&writer)) {
        if (error)
            *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    paint::prepare(p);
    const QRectF page(0, 0, writer.width(), writer.height());
    const qreal mm = page.width() / 210.0;

    // Rendered once in the guide's language and used twice, on the cover and as figure:main in
    // chapter 2.
    const QImage figure = mainWindowFigure(chinese, 0);
    drawCover(p, page, t, figure);

    // Chapters: laid out by QTextDocument for the body area of an A4 page.
    const QRectF body(page.left() + 22 * mm, page.top() + 24 * mm, page.width() - 44 * mm, page.height() - 48 * mm);
    QTextDocument doc;
    // Makes the layout calculate in the writer's 300 dpi instead of the screen's resolution: 10.5
    // pt becomes about 44 pixels. Without it the text would not match the pixel sizes of body.
    doc.documentLayout()->setPaintDevice(&writer);
    QFont base(paint::fontFamily());
    base.setPointSizeF(10.5);
    doc.setDefaultFont(base);
    // The default style sheet is applied while HTML is parsed, so it must be set before setHtml();
    // later changes leave existing content as it is.
    doc.setDefaultStyleSheet(styleSheet());
    // body already leaves the margins. The document's own default margin would shift the text away
    // from the edges that the header line and page number are aligned to.
    doc.setDocumentMargin(0);
    // The address has to equal the src attribute in both bodies, since that is how the document
    // finds the image.
    doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("figure:main")), figure);
    // Looks a picture up by its exact path in pictures() and draws it at the size listed there. An
    // unknown path gives a null image rather than an error, so renaming a picture means changing
    // the names below as well.
    const auto badge = [](const char *name) {
        for (const Picture &pic : pictures())
            if (pic.path == QLatin1String(name))
                return pic.draw(pic.width, pic.height);
        return QImage();
    };
    doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("figure:good")),
                    badge("image/drive/health_good.png"));
    // What the guide calls caution is listed as normal among the pictures.
    doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("figure:caution")),
                    badge("image/drive/health_normal.png"));
    doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("figure:bad")),
                    badge("image/drive/health_bad.png"));
    QString html = t.body;
    // The text layout measures image sizes in 96-dpi pixels and scales them
    // to the writer's resolution itself.
    const auto cssPixels = [](qreal millimetres) { return QString::number(qRound(millimetres * 96 / 25.4)); };
    // 150 mm gives 150 * 96 / 25.4 = 567 pixels, which the layout scales by 300 / 96 to about 1772
    // device pixels, again 150 mm. That fits the 166 mm width of body. The replacement is literal,
    // so other percent signs in the chapters, such as those in "40 %", stay untouched.
    html.replace(QLatin1String("%FIGW%"), cssPixels(150));
    html.replace(QLatin1String("%BADGEW%"), cssPixels(16));
    // Goes in before setHtml() and is therefore parsed as markup.
    html.replace(QLatin1String("%FIGCAPTION%"), t.figure);
    doc.setHtml(html);
    // In device pixels, like body, and exactly its size: 166 x 249 mm. The layout breaks the
    // column at multiples of this height, and the loop below cuts it at the same places.
    doc.setPageSize(body.size());

    const int pages = doc.pageCount();
    for (int i = 0; i < pages; ++i) {
        // The cover occupies the page that the writer opened itself, so a new page is needed
        // before each slice, the first one included, and none after the last.
        writer.newPage();
        // Running header and page number.
        p.setFont(paint::uiFont(3.2 * mm));
        p.setPen(paint::kMuted);
        // Title and brand share one rectangle and differ only in alignment, so a very long title
        // would run into the brand. The header ends at 18 mm, the rule lies at 19 mm and body
        // starts at 24 mm.
        p.drawText(QRectF(body.left(), 10 * mm, body.width(), 8 * mm), Qt::AlignLeft | Qt::AlignVCenter, t.title);
        p.drawText(QRectF(body.left(), 10 * mm, body.width(), 8 * mm), Qt::AlignRight | Qt::AlignVCenter,
                   QStringLiteral("KAVRO"));
        p.setPen(QPen(paint::kCardEdge, 0.3 * mm));
        p.drawLine(QPointF(body.left(), 19 * mm), QPointF(body.right(), 19 * mm));
        // The rule was drawn with another pen, so the text colour has to be set again.
        p.setPen(paint::kMuted);
        // The cover counts as page 1 without showing a number, so the first slice (i = 0) is page
        // 2. The number stands 281 to 289 mm down the page, below the end of body at 273 mm.
        p.drawText(QRectF(body.left(), page.bottom() - 16 * mm, body.width(), 8 * mm), Qt::AlignHCenter | Qt::AlignVCenter,
                   QString::number(i + 2));
        // Keeps the shift below from adding up over the pages and from moving the next header.
        p.save();
        // Moves the column up so that slice i starts at the top of body: for i = 2, the point two
        // body heights down the document lands on body.top().
        p.translate(body.left(), body.top() - i * body.height());
        // The rectangle is in document coordinates, after the shift, and clips the drawing to this
        // slice; without it, neighbouring slices would spill into the header and footer areas.
        doc.drawContents(&p, QRectF(0, i * body.height(), body.width(), body.height()));
        p.restore();
    }
    // Ends the painting and completes the PDF before the function reports success.
    p.end();
    return true;
}

}  // namespace guides
