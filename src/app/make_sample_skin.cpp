// Draws the sample skin of examples/skin: the background, the Start button in its three states,
// the Exit button and its mouse-over picture, and writes UISettings.ini (UTF-16LE with a byte
// order mark) that places them. Usage: dorvel-make-sample-skin OUTPUT_FOLDER
//
// Button shapes are drawn without anti-aliasing: an edge pixel blended with the transparent
// magenta would be neither transparent nor part of the button, and would show as a pink fringe.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>
#include <cstdio>

namespace {

// Pill and ExitPicture fill their whole image with this colour before drawing. Every pixel the
// shape does not cover keeps it, and it is the only mark of transparency once the pictures are
// saved without alpha.
constexpr QRgb kTransparent = qRgb(255, 0, 255);

QImage Background() {
    QImage image(536, 295, QImage::Format_RGB32);
    QPainter painter(&image);
    // Anti-aliasing is on here because the background has no transparent colour for blended edges
    // to fringe against.
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 295);
    sky.setColorAt(0.0, QColor(10, 28, 56));
    sky.setColorAt(0.55, QColor(18, 58, 104));
    sky.setColorAt(1.0, QColor(8, 22, 44));
    painter.fillRect(image.rect(), sky);

    // Title band.
    painter.fillRect(0, 0, 536, 26, QColor(6, 16, 34));
    // A two-pixel rule at y 26–27, directly under the 26-pixel title band.
    painter.fillRect(0, 26, 536, 2, QColor(64, 160, 220));

    // Traces of a circuit board, faint.
    painter.setPen(QPen(QColor(70, 140, 200, 70), 2));
    // Each row is x1, y1, x2, y2. Rows chain end to end, for example
    // (0,60)→(120,60)→(150,90)→(150,150), and four chains come in from the left and right edges.
    const int traces[][4] = {{0, 60, 120, 60},    {120, 60, 150, 90},   {150, 90, 150, 150},
                             {536, 70, 430, 70},  {430, 70, 400, 100},  {400, 100, 400, 140},
                             {0, 250, 60, 250},   {536, 245, 480, 245}, {60, 250, 80, 230},
                             {480, 245, 460, 225}};
    for (const auto& t : traces) {
        painter.drawLine(t[0], t[1], t[2], t[3]);
    }
    painter.setBrush(QColor(90, 170, 230, 110));
    painter.setPen(Qt::NoPen);
    // Each pad sits at the inner end of one trace chain, with radius 4.
    const QPoint pads[] = {{150, 150}, {400, 140}, {80, 230}, {460, 225}};
    for (const QPoint& pad : pads) {
        painter.drawEllipse(pad, 4, 4);
    }

    // A chip in the middle, behind the program message.
    const QRect chip(218, 92, 100, 60);
    painter.setPen(QPen(QColor(120, 180, 230, 90), 2));
    // Pins start 10 px in and repeat every 14 px while x < chip.right() (317). That gives x = 228,
    // 242, …, 312: seven pins above and seven below, each 8 px long.
    for (int x = chip.left() + 10; x < chip.right(); x += 14) {
        painter.drawLine(x, chip.top() - 8, x, chip.top());
        painter.drawLine(x, chip.bottom(), x, chip.bottom() + 8);
    }
    painter.setBrush(QColor(20, 30, 46, 170));
    // The body is drawn after the pins, still with the pin pen, so its outline and fill cover the
    // pins' inner ends.
    painter.drawRoundedRect(chip, 6, 6);

    // Well under the progress bar.
    painter.setPen(QPen(QColor(64, 160, 220, 120), 1));
    painter.setBrush(QColor(4, 12, 26, 150));
    // The well leaves a 6 px margin around the progress bar placed by UISettings.ini. The bar
    // spans x 30–502 and y 190–210; the well spans x 24–512 and y 184–216.
    painter.drawRoundedRect(QRect(24, 184, 488, 32), 8, 8);
    return image;
}

// 162×47 is the size given in [StartButtonInfo]; changing one needs the other changed too. The
// shape is inset by 1 px so the 2 px pen stays inside the image. A radius of 21 on a 44 px height
// makes the ends almost semicircles.
QImage Pill(QColor top, QColor bottom, QColor edge) {
    QImage image(162, 47, QImage::Format_RGB32);
    image.fill(kTransparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(1, 1, 159, 44), 21, 21);
    QLinearGradient fill(0, 0, 0, 47);
    fill.setColorAt(0.0, top);
    fill.setColorAt(1.0, bottom);
    painter.setPen(QPen(edge, 2));
    painter.setBrush(fill);
    painter.drawPath(shape);
    // Gloss on the upper half.
    QPainterPath gloss;
    // The gloss covers y 5–20, the upper part of the 47 px pill, and is inset 14 px from each
    // side.
    gloss.addRoundedRect(QRectF(14, 5, 133, 15), 7, 7);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 50));
    painter.drawPath(gloss);
    return image;
}

// 16×16 matches [ExitButtonInfo]. The white cross runs between 5 and 10 on both axes, centred on
// the disc.
QImage ExitPicture(QColor disc) {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(kTransparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(QRect(0, 0, 15, 15));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawLine(5, 5, 10, 10);
    painter.drawLine(10, 5, 5, 10);
    return image;
}

// Lines end in CRLF. The button Width and Height values here equal the picture sizes drawn above.
// The Exit button's StartX of 510 puts its right edge at 526, 10 px inside the 536 px background.
const char kSettings[] =
    "; The sample skin: every key the program reads, with the values this skin needs.\r\n"
    "[UISettings]\r\n"
    "ISPTitle=Dorvel Sample Updater\r\n"
    "ISPStartMSG=Programming, please wait...\r\n"
    "ISPSuccessMSG=Program successfully\r\n"
    "ISPFailMSG=Program fail\r\n"
    "ISPMSGFontColorR=255\r\n"
    "ISPMSGFontColorG=220\r\n"
    "ISPMSGFontColorB=0\r\n"
    "ISPMSGFontColorSize=25\r\n"
    "ISPWarningMSG=Keep the cable connected until the update has finished.\r\n"
    "ISPWarningMSG2=\r\n"
    "ISPFWUpdatedMsg=This device already carries the current firmware.\r\n"
    "StartButtonString=Start\r\n"
    "DeviceButtonString=Get Device Info\r\n"
    "ISPProgramText=Press Start to update\r\n"
    "ProgramOneTime=0\r\n"
    "CloseSetting=3\r\n"
    "CurVersion=0x0109\r\n"
    "ACPowerCheck=0\r\n"
    "ACPowerCheckWarningMsg=Please connect the AC adapter before updating.\r\n"
    "CheckDeviceCmd=\r\n"
    "CheckBootLoaderID=1\r\n"
    "DeviceChangeCheck=1\r\n"
    "ShowMessageBox=0\r\n"
    "EnableCheckData=0\r\n"
    "CheckData=0\r\n"
    "\r\n"
    "[StartButtonInfo]\r\nStartY=225\r\nWidth=162\r\nHeight=47\r\n\r\n"
    "[ExitButtonInfo]\r\nStartX=510\r\nStartY=5\r\nWidth=16\r\nHeight=16\r\n\r\n"
    "[ProgressInfo]\r\nStartX=30\r\nStartY=190\r\nWidth=472\r\nHeight=20\r\n\r\n"
    "[ProgramMessageInfo]\r\nStartX=40\r\nStartY=46\r\n\r\n"
    "[WarningMessage1Info]\r\nStartX=17\r\nStartY=150\r\n\r\n"
    "[WarningMessage2Info]\r\nStartX=27\r\nStartY=100\r\n\r\n"
    "[SpecialPID]\r\nCount=0\r\n";

// Writes UTF-16LE by hand: the FF FE byte order mark, then each QChar's low byte followed by its
// high byte. For example, 'A' (0x0041) becomes 41 00. Truncate replaces an existing file. The
// result is false when the file cannot be opened or fewer bytes were written than built.
bool WriteSettings(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const QString text = QString::fromUtf8(kSettings);
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : text) {
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return file.write(bytes) == bytes.size();
}

}  // namespace

// Exits with 2 on wrong usage and 1 when a folder or file cannot be written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // mkpath creates OUTPUT_FOLDER/Image together with any missing parent folders, and succeeds if
    // they already exist.
    if (!out.mkpath(QStringLiteral("Image"))) {
        std::fprintf(stderr, "cannot create %s/Image\n", argv[1]);
        return 1;
    }
    // All pictures are drawn before any is written. The first failed save stops with exit code 1
    // and leaves the earlier files on disk.
    const struct {
        const char* name;
        QImage image;
    } pictures[] = {
        {"background.bmp", Background()},
        {"start.bmp", Pill(QColor(74, 214, 120), QColor(22, 130, 64), QColor(12, 80, 40))},
        {"start_mo.bmp", Pill(QColor(110, 236, 150), QColor(34, 160, 84), QColor(12, 80, 40))},
        {"start_d.bmp", Pill(QColor(150, 156, 162), QColor(96, 100, 106), QColor(70, 72, 76))},
        {"Exit.bmp", ExitPicture(QColor(196, 40, 40))},
        {"Exit_mo.bmp", ExitPicture(QColor(240, 80, 70))},
    };
    for (const auto& picture : pictures) {
        const QString path =
            out.filePath(QStringLiteral("Image/") + QString::fromUtf8(picture.name));
        // Each picture is converted to 24-bit RGB before saving as BMP.
        if (!picture.image.convertToFormat(QImage::Format_RGB888).save(path, "BMP")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    if (!WriteSettings(out.filePath(QStringLiteral("UISettings.ini")))) {
        std::fprintf(stderr, "cannot write UISettings.ini\n");
        return 1;
    }
    return 0;
}
