#pragma once

#include <QImage>
#include <string>

namespace dorvel {

struct SkinPicture {
    QImage image;         // null when refused
    std::string problem;  // why it was refused; empty when it was decoded
};

// Decodes one skin picture. Its size is read from its header first and a picture above the
// limits is refused without decoding, so that a hostile file cannot make the window allocate
// gigabytes; missing and undecodable files are refused too.
SkinPicture LoadSkinPicture(const std::string& path);

}  // namespace dorvel
