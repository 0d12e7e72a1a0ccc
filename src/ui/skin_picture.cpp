/*
 * Loads a skin picture in two gates. CheckSkinPicture inspects the file first. Anything it neither
 * accepts nor marks as another format is refused with its own text. Other formats must then pass a
 * header-size check against the same limits before QImageReader decodes them. Every failure
 * returns a null image together with a reason.
 */
#include "ui/skin_picture.h"

#include <QImageReader>

#include "config/skin_picture_check.h"

namespace dorvel {
namespace {

SkinPicture Refuse(std::string problem) {
    return SkinPicture{QImage(), std::move(problem)};
}

}  // namespace

SkinPicture LoadSkinPicture(const std::string& path) {
    const PictureCheck check = CheckSkinPicture(path);
    if (check.status != PictureStatus::kOk && check.status != PictureStatus::kNotBitmap) {
        return Refuse(check.problem);
    }
    QImageReader reader(QString::fromStdString(path));
    // The decoder is picked from the bytes, not the file extension.
    reader.setDecideFormatFromContent(true);
    if (check.status == PictureStatus::kNotBitmap) {
        // Another format the decoder knows: its size comes from its header too.
        const QSize size = reader.size();
        if (!size.isValid()) {
            return Refuse("cannot be decoded: " + reader.errorString().toStdString());
        }
        // The product is taken in int64_t so that two large sides cannot overflow int before the
        // comparison.
        if (size.width() > kMaxSkinPictureSide || size.height() > kMaxSkinPictureSide ||
            int64_t{size.width()} * size.height() > kMaxSkinPicturePixels) {
            return Refuse("claims " + std::to_string(size.width()) + " x " +
                          std::to_string(size.height()) + " pixels, above the limit");
        }
    }
    // Bitmaps reach this point with their size already checked by CheckSkinPicture.
    QImage image = reader.read();
    if (image.isNull()) {
        return Refuse("cannot be decoded: " + reader.errorString().toStdString());
    }
    return SkinPicture{std::move(image), {}};
}

}  // namespace dorvel
