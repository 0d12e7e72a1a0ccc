/*
 * Implements the skin's dialog controls: ID lookup helpers, picture preparation, two picture
 * buttons, three kinds of label and a hexadecimal edit box. MakeButtonPicture turns an image and a
 * key colour into a pixmap with those pixels cut out plus a mask, which CButtonEx and CButtonST
 * store per state and choose between in CurrentPicture as the enabled and mouse-over states
 * change. CButtonEx emits clicked on the left press and paints its caption over the picture
 * itself. CButtonST cuts transparent pixels out of the widget with a mask, recomputed on enter,
 * leave and resize. The label controls repaint the part of their parent under them whenever the
 * text is replaced.
 */
#include "ui/controls.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QValidator>

namespace dorvel {
namespace {

// Holds the numeric ID that ControlId reads back; FindControl instead searches by the object name
// built from the same ID, so SetControlId sets both.
constexpr const char* kControlIdProperty = "controlId";

// Object name derived from the ID, e.g. 1001 gives "ctl1001"; FindControl depends on this exact
// form.
QString ControlName(int id) {
    return QStringLiteral("ctl%1").arg(id);
}

// Letters typed or pasted show in upper case; nothing is refused here (typing is filtered by
// the key handler, pasting is not filtered at all).
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Upper-cases the whole input in place and accepts anything, so this validator never blocks an
    // edit; C_HexEdit's key handler does the filtering.
    State validate(QString& input, int& /*pos*/) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

}  // namespace

void SetControlId(QWidget* control, int id) {
    control->setProperty(kControlIdProperty, id);
    control->setObjectName(ControlName(id));
}

// A widget that never went through SetControlId yields -1, so an ID of -1 cannot be told apart
// from none.
int ControlId(const QWidget* control) {
    const QVariant id = control->property(kControlIdProperty);
    return id.isValid() ? id.toInt() : -1;
}

// findChild searches all descendants, not only direct children, and returns a single match, so two
// controls with the same ID under one root yield only one of them.
QWidget* FindControl(const QWidget* root, int id) {
    return root->findChild<QWidget*>(ControlName(id));
}

bool MakeButtonPicture(const QImage& image, QRgb transparent, ButtonPicture& out) {
    // Reset first, so on failure the caller holds an empty picture whose IsSet is false.
    out = ButtonPicture{};
    if (image.isNull()) {
        return false;
    }
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    // Only the RGB bits are compared and alpha is ignored, e.g. kSkinTransparent 0xFFFF00FF
    // becomes 0x00FF00FF and matches any pixel whose colour bits are FF00FF.
    const QRgb key = transparent & 0x00FFFFFFu;
    for (int y = 0; y < argb.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if ((line[x] & 0x00FFFFFFu) == key) {
                // Zero is fully transparent black, so these pixels vanish when the pixmap is
                // drawn.
                line[x] = 0;
            }
        }
    }
    out.pixmap = QPixmap::fromImage(argb);
    // The mask is built from the source image, not the cut copy; with MaskInColor, pixels of the
    // transparent colour are left out and every other pixel stays in the mask.
    out.mask = QPixmap::fromImage(image).createMaskFromColor(QColor(transparent), Qt::MaskInColor);
    out.transparent = transparent;
    out.width = image.width();
    out.height = image.height();
    return true;
}

QPixmap GreyedPixmap(const QPixmap& pixmap) {
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Squeezes lightness into the upper half: grey 0 becomes 128 and 255 becomes 255 (128
            // + 127), giving a washed-out look; alpha is kept so cut-out pixels stay transparent.
            const int grey = 128 + qGray(line[x]) / 2;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    return QPixmap::fromImage(image);
}

// ---- CButtonEx ----

CButtonEx::CButtonEx(QWidget* parent) : QPushButton(parent) {
    for (int i = 0; i < 6; ++i) {
        // Even indices are the background colours (white) and odd ones the foreground colours
        // (black), in the order of StateColour.
        m_colours[i] = (i % 2 == 0) ? QColor(255, 255, 255) : QColor(0, 0, 0);
    }
    setFlat(true);
    setMouseTracking(true);
}

void CButtonEx::ClearPictures() {
    m_normal = ButtonPicture{};
    m_outside = ButtonPicture{};
    m_disabled = ButtonPicture{};
}

int CButtonEx::SetPictures(const QImage* normal, QRgb normalTransparent, const QImage* outside,
                           QRgb outsideTransparent) {
    // Old pictures go first and any failure clears again, so the button ends with the full new set
    // or no pictures at all, never a mix.
    ClearPictures();
    int result = kButtonOk;
    // The outside picture counts only when a normal one is given; with a null normal pointer the
    // button stays without pictures even if an outside image is passed.
    if (normal != nullptr) {
        if (!MakeButtonPicture(*normal, normalTransparent, m_normal)) {
            result = kButtonInvalidPicture;
        } else if (outside != nullptr &&
                   !MakeButtonPicture(*outside, outsideTransparent, m_outside)) {
            result = kButtonInvalidPicture;
        }
    }
    if (result != kButtonOk) {
        ClearPictures();
    }
    // Reapplies the caption so the text moves between m_caption and the button's own text to match
    // whether a picture is now set; m_caption is preferred because text() is already empty once
    // pictures were set.
    SetWindowText(m_caption.isEmpty() ? text() : m_caption);
    update();
    return result;
}

int CButtonEx::SetDisabledPicture(const QImage* picture, QRgb transparent) {
    m_disabled = ButtonPicture{};
    if (picture != nullptr && !MakeButtonPicture(*picture, transparent, m_disabled)) {
        return kButtonInvalidPicture;
    }
    update();
    return kButtonOk;
}

int CButtonEx::SetCaptionAlignment(int alignment) {
    // Only the four Alignment values, 0 to 3, are accepted.
    if (alignment < kPictureLeft || alignment > kCaptionOverPicture) {
        return kButtonInvalidAlignment;
    }
    m_alignment = alignment;
    update();
    return kButtonOk;
}

int CButtonEx::SetStateColour(int index, QColor colour, bool redraw) {
    // Indices 0 to 5 only, matching the six entries of m_colours.
    if (index < 0 || index > kForegroundFocus) {
        return kButtonInvalidIndex;
    }
    m_colours[index] = colour;
    if (redraw) {
        update();
    }
    return kButtonOk;
}

int CButtonEx::SetPressOffsetStyle(int style, bool redraw) {
    if (style != 0 && style != 1) {
        return kButtonInvalidStyle;
    }
    // Style 0 shifts the pressed content by 1 pixel, style 1 by 2.
    m_pressOffset = style == 0 ? 1 : 2;
    if (redraw) {
        update();
    }
    return kButtonOk;
}

void CButtonEx::SetWindowText(const QString& text) {
    if (HasPicture()) {
        m_caption = text;
        setText(QString());
    } else {
        m_caption = text;
        setText(text);
    }
    update();
}

void CButtonEx::SetPlatformLook(bool on) {
    m_platformLook = on;
    update();
}

QPixmap CButtonEx::CurrentPicture() const {
    if (!HasPicture()) {
        return {};
    }
    if (!isEnabled()) {
        // A disabled button shows its own disabled picture if set, otherwise the normal one greyed
        // again on every call.
        return m_disabled.IsSet() ? m_disabled.pixmap : GreyedPixmap(m_normal.pixmap);
    }
    // Without an outside picture, the normal one is shown in every enabled state.
    if (!m_mouseOver && m_outside.IsSet()) {
        return m_outside.pixmap;
    }
    return m_normal.pixmap;
}

QFont CButtonEx::CaptionFont() const {
    QFont captionFont = font();
    // Pixel-sized fonts shrink by 2 pixels and point-sized ones by 1.5 points, never below 1; e.g.
    // 9 points becomes 7.5.
    if (captionFont.pixelSize() > 0) {
        captionFont.setPixelSize(std::max(1, captionFont.pixelSize() - 2));
    } else {
        captionFont.setPointSizeF(std::max(1.0, captionFont.pointSizeF() - 1.5));
    }
    captionFont.setWeight(QFont::Black);
    return captionFont;
}

QRect CButtonEx::PictureRect(QSize size) const {
    const QRect area = rect();
    switch (m_alignment) {
        case kCaptionOverPicture:
            // The picture sits at the top left and the caption area keeps the full rectangle, so
            // the text is drawn over the picture.
            return QRect(QPoint(0, 0), size);
        case kPictureAbove:
            return QRect(QPoint((area.width() - size.width()) / 2, 2), size);
        case kPictureRight:
            return QRect(
                QPoint(area.width() - size.width() - 3, (area.height() - size.height()) / 2), size);
        default:
            // kPictureLeft and any other value: 3 pixels in from the left edge, centred
            // vertically.
            return QRect(QPoint(3, (area.height() - size.height()) / 2), size);
    }
}

void CButtonEx::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    const bool enabled = isEnabled();
    // The mouse never presses this button visibly; only a keyboard-driven press would.
    const int offset = isDown() ? m_pressOffset : 0;
    // The style's panel is drawn only when there is no picture and the platform look is on.
    if (!HasPicture() && m_platformLook) {
        QStyleOptionButton option;
        option.initFrom(this);
        option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    }
    QRect captionArea = rect();
    const QPixmap picture = CurrentPicture();
    if (!picture.isNull()) {
        // While pressed, picture and caption both shift diagonally by the press offset.
        const QRect pictureRect = PictureRect(picture.size()).translated(offset, offset);
        painter.drawPixmap(pictureRect.topLeft(), picture);
        // The caption area shrinks to the side of the picture facing away from it;
        // caption-over-picture keeps the whole rectangle.
        if (m_alignment == kPictureLeft) {
            captionArea.setLeft(pictureRect.right() + 1);
        } else if (m_alignment == kPictureRight) {
            captionArea.setRight(pictureRect.left() - 1);
        } else if (m_alignment == kPictureAbove) {
            captionArea.setTop(pictureRect.bottom() + 1);
        }
    }
    if (m_caption.isEmpty()) {
        return;
    }
    painter.setFont(CaptionFont());
    captionArea.translate(offset, offset);
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    // A disabled caption is drawn embossed: a light copy one pixel down and right, then the dark
    // copy on top.
    if (!enabled) {
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(captionArea.translated(1, 1), flags, m_caption);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawText(captionArea, flags, m_caption);
        return;
    }
    // Hover wins over focus: a focused button under the mouse uses kForegroundIn.
    const int colour = m_mouseOver ? kForegroundIn : hasFocus() ? kForegroundFocus : kForegroundOut;
    painter.setPen(m_colours[colour]);
    painter.drawText(captionArea, flags, m_caption);
}

void CButtonEx::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The command goes out on the press; the default press handling (pressed look, click on
        // release) never runs.
        emit clicked(false);
        event->accept();
        return;
    }
    QPushButton::mousePressEvent(event);
}

void CButtonEx::mouseReleaseEvent(QMouseEvent* event) {
    // The matching release is swallowed too, so the base class sees neither half of a left click.
    if (event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

void CButtonEx::mouseMoveEvent(QMouseEvent* event) {
    // Mouse tracking is on, so moves arrive with no button held; hover is set from a move inside
    // the rectangle as well as from enterEvent, and moves are never passed on to the base class.
    if (!m_mouseOver && rect().contains(event->position().toPoint())) {
        m_mouseOver = true;
        update();
    }
    event->accept();
}

void CButtonEx::enterEvent(QEnterEvent* event) {
    if (!m_mouseOver) {
        m_mouseOver = true;
        update();
    }
    QPushButton::enterEvent(event);
}

void CButtonEx::leaveEvent(QEvent* event) {
    m_mouseOver = false;
    // repaint draws at once rather than queueing, so the hover look is dropped immediately.
    repaint();
    QPushButton::leaveEvent(event);
}

// ---- CButtonST ----

CButtonST::CButtonST(QWidget* parent) : QPushButton(parent) {
    setMouseTracking(true);
}

int CButtonST::SetPictures(const QImage* in, QRgb inTransparent, const QImage* out,
                           QRgb outTransparent) {
    m_in = ButtonPicture{};
    m_out = ButtonPicture{};
    int result = kButtonOk;
    if (in != nullptr) {
        if (!MakeButtonPicture(*in, inTransparent, m_in)) {
            result = kButtonInvalidPicture;
        } else if (out != nullptr && !MakeButtonPicture(*out, outTransparent, m_out)) {
            result = kButtonInvalidPicture;
        }
    }
    if (result != kButtonOk) {
        m_in = ButtonPicture{};
        m_out = ButtonPicture{};
    }
    // Flat while pictured, so the style draws no frame; without pictures it looks like an ordinary
    // push button.
    setFlat(HasPicture());
    UpdateMask();
    update();
    return result;
}

void CButtonST::SizeToContent() {
    if (HasPicture()) {
        // Only the size of the mouse-over picture is used; the other picture's size is not
        // considered.
        resize(m_in.width, m_in.height);
    }
}

QPixmap CButtonST::CurrentPicture() const {
    if (!HasPicture()) {
        return {};
    }
    if (m_mouseOver || !m_out.IsSet()) {
        return m_in.pixmap;
    }
    return m_out.pixmap;
}

void CButtonST::UpdateMask() {
    // Chosen by the same rule as CurrentPicture, so the mask always matches the picture being
    // drawn.
    const ButtonPicture& shown = (m_mouseOver || !m_out.IsSet()) ? m_in : m_out;
    if (!shown.IsSet() || shown.mask.isNull()) {
        clearMask();
        return;
    }
    // Pixels of the transparent colour, and whatever lies outside the picture, are not part of
    // the button.
    QRegion visible(shown.mask);
    // Clipped to the widget; an empty result clears the mask instead of leaving nothing of the
    // widget clickable.
    visible &= rect();
    if (visible.isEmpty()) {
        clearMask();
        return;
    }
    setMask(visible);
}

void CButtonST::paintEvent(QPaintEvent* event) {
    if (!HasPicture()) {
        QPushButton::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // Drawn unscaled at the top left; SizeToContent makes the widget fit the picture.
    painter.drawPixmap(0, 0, CurrentPicture());
    if (!text().isEmpty()) {
        painter.setPen(m_captionColour);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text());
    }
}

void CButtonST::enterEvent(QEnterEvent* event) {
    m_mouseOver = true;
    // The two pictures can have different transparent areas, so the mask is rebuilt on every state
    // change.
    UpdateMask();
    update();
    QPushButton::enterEvent(event);
}

void CButtonST::leaveEvent(QEvent* event) {
    m_mouseOver = false;
    UpdateMask();
    update();
    QPushButton::leaveEvent(event);
}

void CButtonST::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    // Runs after the base handler so rect() already has the new size.
    UpdateMask();
}

// ---- CTransparentStatic ----

CTransparentStatic::CTransparentStatic(QWidget* parent) : QLabel(parent) {
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // Decoration only: a press on the text belongs to whatever lies under it (a button, an edit
    // box, or the window's background, which drags the window).
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Pushes the default black into the palette so WindowText agrees with m_textColour from the
    // start.
    SetTextColour(m_textColour);
}

void CTransparentStatic::SetTextColour(QColor colour) {
    m_textColour = colour;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, colour);
    setPalette(pal);
    update();
}

void CTransparentStatic::SetWindowText(const QString& text) {
    setText(text);
    // The control has no background of its own: the window repaints what lies under it at once,
    // so the old text is gone before the new one is drawn.
    if (QWidget* parent = parentWidget()) {
        // geometry() is in parent coordinates, so this repaints the parent's area under the label
        // and the label with it, synchronously.
        parent->repaint(geometry());
    } else {
        repaint();
    }
}

// ---- CLabelEx ----

CLabelEx::CLabelEx(QWidget* parent)
    : QWidget(parent),
      m_background(palette().color(QPalette::Button)),
      m_foreground(palette().color(QPalette::WindowText)) {}

void CLabelEx::SetTransparent(bool transparent) {
    m_transparent = transparent;
    update();
}

void CLabelEx::SetText(const QString& text) {
    m_text = text;
    if (QWidget* parent = parentWidget()) {
        // Same synchronous repaint of the parent as for the transparent static, needed when
        // m_transparent leaves the background unfilled.
        parent->repaint(geometry());
    } else {
        repaint();
    }
}

void CLabelEx::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    if (!m_transparent) {
        painter.fillRect(rect(), m_background);
    }
    painter.setPen(m_foreground);
    // Text() falls back to the window text while m_text is empty.
    painter.drawText(rect(), m_format, Text());
}

// ---- CColorStatic ----

CColorStatic::CColorStatic(QWidget* parent)
    : QLabel(parent), m_background(palette().color(QPalette::Button)) {
    // Lets the Window colour set by ApplyColours fill the label's background.
    setAutoFillBackground(true);
    ApplyColours();
}

void CColorStatic::SetTextColour(QColor colour) {
    m_textColour = colour;
    ApplyColours();
    repaint();
}

void CColorStatic::SetBackgroundColour(QColor colour) {
    m_background = colour;
    ApplyColours();
    update();
}

void CColorStatic::ApplyColours() {
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, m_textColour);
    pal.setColor(QPalette::Window, m_background);
    setPalette(pal);
}

// ---- C_HexEdit ----

C_HexEdit::C_HexEdit(QWidget* parent) : QLineEdit(parent) {
    // The validator is parented to the edit box, which therefore owns and deletes it.
    setValidator(new UpperCaseValidator(this));
}

void C_HexEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    // Ctrl and Alt combinations skip the filter, so shortcuts such as copy and paste reach the
    // line edit.
    const bool command = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0;
    if (typed.size() == 1 && !command) {
        const QChar c = typed.at(0);
        const bool hexDigit =
            (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        const bool backspace = c == QChar(8);
        // Non-printable characters such as Enter or Tab, and keys with empty text, fall through to
        // the line edit.
        if (!hexDigit && !backspace && c.isPrint()) {
            event->accept();  // dropped, and not passed on to the dialog either
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace dorvel
