#pragma once

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtGui/QImage>
#include <QtWidgets/QWidget>

class QImageReader;
class QLabel;
class QScrollArea;

namespace orvo {

// A picture stored at its full width and at 1/2, 1/4 and 1/8 of it, as
// "<base>-<width>.<suffix>" beside the full "<base>.<suffix>".
// The logo with rounded corners, decoded at the size it shows (side in logical pixels).
QPixmap roundedLogo(qreal side, qreal radius, qreal devicePixelRatio);

// Readies a reader of one of the application's own pictures: the format is the file's
// suffix and nothing else is tried. A reader left to guess asks every image plugin of
// the system first, loading each with its libraries, even for a PNG it reads itself.
void pinPictureFormat(QImageReader &reader);

struct StagedPicture {
    QString base;    // ":/assets/loading-scene"
    QString suffix;  // "webp"
    int storedWidth = 0;
    qreal aspect = 1;  // width / height

    // The smallest rendition at least `decodeWidth` wide; the full picture when none is.
    QString renditionFor(int decodeWidth) const;
    int renditionWidth(int decodeWidth) const;

    static const StagedPicture &backdrop();
    static const StagedPicture &portrait();
    static const StagedPicture &logo();
};

namespace loading_scene {

// The backdrop's design shape and the widest the portrait is ever decoded.
inline constexpr int kBackdropWidth = 6688;
inline constexpr int kBackdropHeight = 3764;
inline constexpr int kPortraitMaxWidth = 5016;

// The width the backdrop is decoded at to cover a page of this size.
int backdropDecodeWidth(QSizeF page, qreal devicePixelRatio);
// The width the portrait is decoded at for a box this wide.
int portraitDecodeWidth(qreal boxWidth, qreal devicePixelRatio);

// Where the pieces go in a safe area of this size.
struct Layout {
    bool sideBySide = false;
    // Side by side: the portrait's box and the card column, in the safe area.
    // Stacked: the portrait's box size only (it sits in the scrolled column).
    QRectF portraitBox;
    QRectF cardColumn;
    qreal columnWidth = 0;  // stacked: the scrolled column's width
};
Layout layoutFor(QSizeF safeArea);

}  // namespace loading_scene

// A picture that fits itself into its rectangle (cover or contain) and decodes its file
// only when asked, one picture per event-loop turn after a frame has been drawn, so the
// page shows its background at once and no decode holds up a frame. While a new size
// loads, the old image is kept.
class StagedPictureView : public QWidget {
    Q_OBJECT

public:
    enum class Fit { cover, contain };
    StagedPictureView(const StagedPicture &picture, Fit fit, Qt::Alignment alignment, QWidget *parent = nullptr);

    // Asks for the picture at this decode width; the decode happens on a later turn.
    void requestWidth(int decodeWidth);
    bool hasPendingDecode() const { return pendingWidth_ > 0; }
    // The decode the view waits for runs now (tests; the scene's turn).
    void decodeNow();

    const QImage &image() const { return image_; }
    // The file the shown image came from and the width it was decoded at.
    const QString &decodedFrom() const { return decodedFrom_; }
    int decodedWidth() const { return decodedWidth_; }

signals:
    void decodeWanted();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StagedPicture picture_;
    Fit fit_;
    Qt::Alignment alignment_;
    QImage image_;
    QString decodedFrom_;
    int decodedWidth_ = 0;
    int requestedWidth_ = 0;
    int pendingWidth_ = 0;
};

// The full-window picture with an information card that the landing shows while its
// checks run: side by side (portrait left, card right) on large windows, stacked on
// small ones. Colours follow the palette the root sets from the theme.
class LoadingScene : public QWidget {
    Q_OBJECT

public:
    // Takes `content` into the card. An empty version shows no version line.
    LoadingScene(const QString &title, const QString &subtitle, const QString &version, QWidget *content,
                 QWidget *parent = nullptr);

    void setTexts(const QString &title, const QString &subtitle, const QString &version);

    StagedPictureView *backdrop() const { return backdrop_; }
    StagedPictureView *portrait() const { return portrait_; }
    bool isSideBySide() const { return layout_.sideBySide; }
    QWidget *card() const { return card_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void relayout();
    void applyColours();
    void applyCardForm(bool wide);
    void scheduleDecode();
    void decodeOne();

    QColor pageBackground() const;
    QColor textColour() const;
    bool isDark() const;

    StagedPictureView *backdrop_;
    StagedPictureView *portrait_;
    QScrollArea *scroll_;
    QWidget *column_;
    QWidget *portraitSlot_;
    QWidget *portraitGap_;
    QWidget *card_;
    QLabel *logo_;
    // The pixel ratio the logo is drawn for; it is drawn again only when that changes,
    // with the pictures after the first frame.
    qreal logoRatio_ = 0;
    bool logoPending_ = false;
    QLabel *title_;
    QLabel *subtitle_;
    QLabel *version_;
    QWidget *versionGap_;
    loading_scene::Layout layout_;
    bool painted_ = false;
    bool decodeScheduled_ = false;
};

}  // namespace orvo
