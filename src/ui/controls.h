#pragma once

#include <QBitmap>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QString>

namespace dorvel {

// Dialog controls keep the numeric IDs of their templates, so that handlers, tests and the
// skin code can find a control the way the templates name it.
void SetControlId(QWidget* control, int id);
int ControlId(const QWidget* control);
QWidget* FindControl(const QWidget* root, int id);
template <typename T>
T* FindControlAs(const QWidget* root, int id) {
    return qobject_cast<T*>(FindControl(root, id));
}

// Pixels of this colour in a button picture are not drawn.
inline constexpr QRgb kSkinTransparent = qRgb(255, 0, 255);

// One picture of a button with its transparent colour taken out: `pixmap` carries alpha 0 where
// the source had the transparent colour; `mask` covers every other pixel (the drawn ones).
struct ButtonPicture {
    QPixmap pixmap;
    QBitmap mask;
    QRgb transparent = 0;
    int width = 0;
    int height = 0;
    bool IsSet() const { return !pixmap.isNull(); }
};

enum ButtonResult : int {
    kButtonOk = 0,
    kButtonInvalidPicture = 1,  // the picture has no size (missing or undecodable)
    kButtonMaskFailed = 2,
    kButtonInvalidIndex = 3,
    kButtonInvalidAlignment = 4,
    kButtonInvalidStyle = 6,
};

// Builds a picture and its mask; false when the image is null.
bool MakeButtonPicture(const QImage& image, QRgb transparent, ButtonPicture& out);
// The picture as a disabled control shows it when it has no picture of its own for that state.
QPixmap GreyedPixmap(const QPixmap& pixmap);

// The skin's picture button (Start). It acts as soon as the left mouse button goes down over it
// and never shows a pressed look from the mouse; the caption is drawn over the picture.
class CButtonEx : public QPushButton {
    Q_OBJECT
public:
    enum Alignment : int {
        kPictureLeft = 0,
        kPictureAbove = 1,
        kPictureRight = 2,
        kCaptionOverPicture = 3
    };
    enum StateColour : int {
        kBackgroundIn = 0,
        kForegroundIn = 1,
        kBackgroundOut = 2,
        kForegroundOut = 3,
        kBackgroundFocus = 4,
        kForegroundFocus = 5
    };

    explicit CButtonEx(QWidget* parent = nullptr);

    // A null pointer means "no picture"; a pointer to a null image is a picture without a size.
    int SetPictures(const QImage* normal, QRgb normalTransparent, const QImage* outside = nullptr,
                    QRgb outsideTransparent = 0);
    int SetDisabledPicture(const QImage* picture, QRgb transparent);
    int SetCaptionAlignment(int alignment);
    int SetStateColour(int index, QColor colour, bool redraw = true);
    int SetPressOffsetStyle(int style, bool redraw = true);
    // With a picture set the text becomes the caption and the button's own text stays empty.
    void SetWindowText(const QString& text);
    // Without pictures, draw the style's button panel behind the caption (the window without
    // a skin uses this so that Start still looks like a button).
    void SetPlatformLook(bool on);

    QString Caption() const { return m_caption; }
    int CaptionAlignment() const { return m_alignment; }
    QColor StateColourAt(int index) const { return m_colours[index]; }
    int PressOffset() const { return m_pressOffset; }
    bool MouseOver() const { return m_mouseOver; }
    bool HasPicture() const { return m_normal.IsSet(); }
    bool HasDisabledPicture() const { return m_disabled.IsSet(); }
    // What the button draws for its current state (empty without pictures).
    QPixmap CurrentPicture() const;
    QFont CaptionFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void ClearPictures();
    QRect PictureRect(QSize size) const;

    QString m_caption;
    ButtonPicture m_normal;
    ButtonPicture m_outside;
    ButtonPicture m_disabled;
    QColor m_colours[6];
    int m_alignment = kPictureLeft;
    int m_pressOffset = 1;
    bool m_mouseOver = false;
    bool m_platformLook = false;
};

// The flat picture button (Exit, Load File, check-device): the mouse-over picture while the
// mouse is over it, the other one otherwise; transparent pixels are cut out of the widget, so a
// click there reaches the window. Acts on release like any button. Without pictures it is an
// ordinary push button.
class CButtonST : public QPushButton {
    Q_OBJECT
public:
    explicit CButtonST(QWidget* parent = nullptr);

    // `in` is shown while the mouse is over the button, `out` otherwise (falls back to `in`).
    int SetPictures(const QImage* in, QRgb inTransparent, const QImage* out = nullptr,
                    QRgb outTransparent = 0);
    void SetCaptionColour(QColor colour) { m_captionColour = colour; }
    void SizeToContent();
    bool HasPicture() const { return m_in.IsSet(); }
    bool MouseOver() const { return m_mouseOver; }
    QPixmap CurrentPicture() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateMask();

    ButtonPicture m_in;
    ButtonPicture m_out;
    QColor m_captionColour = Qt::white;
    bool m_mouseOver = false;
};

// Text over the skin without a background of its own. Replacing the text repaints the window
// under the control first, so no part of a longer old text stays behind. The mouse passes
// through it.
class CTransparentStatic : public QLabel {
    Q_OBJECT
public:
    explicit CTransparentStatic(QWidget* parent = nullptr);
    void SetTextColour(QColor colour);
    QColor TextColour() const { return m_textColour; }
    void SetWindowText(const QString& text);

private:
    QColor m_textColour = Qt::black;
};

// A painted label (the version text).
class CLabelEx : public QWidget {
    Q_OBJECT
public:
    explicit CLabelEx(QWidget* parent = nullptr);
    void SetTransparent(bool transparent);
    void SetText(const QString& text);
    void SetWindowText(const QString& text) { m_windowText = text; }
    QString Text() const { return m_text.isEmpty() ? m_windowText : m_text; }
    bool IsTransparent() const { return m_transparent; }
    void SetBackgroundColour(QColor colour) { m_background = colour; }
    void SetTextColour(QColor colour) { m_foreground = colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QString m_windowText;
    bool m_transparent = false;
    QColor m_background;
    QColor m_foreground;
    int m_format = Qt::AlignVCenter | Qt::TextSingleLine;
};

// A static text with its own text and background colours (the stage text).
class CColorStatic : public QLabel {
    Q_OBJECT
public:
    explicit CColorStatic(QWidget* parent = nullptr);
    void SetTextColour(QColor colour);
    void SetBackgroundColour(QColor colour);
    QColor TextColour() const { return m_textColour; }
    QColor BackgroundColour() const { return m_background; }

private:
    void ApplyColours();

    QColor m_textColour = Qt::black;
    QColor m_background;
};

// An edit box for hexadecimal digits: typed characters other than 0-9, a-f, A-F and backspace
// are dropped; letters show in upper case. Pasting is not filtered.
class C_HexEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit C_HexEdit(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace dorvel
