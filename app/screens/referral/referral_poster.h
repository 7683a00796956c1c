#pragma once

// The referral poster: the application's name, a slogan, the code, the reward days and a
// QR code of the referral link with the logo in its middle. It leaves the application as
// a picture, so every size is a fixed fraction of its width.

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <vector>

class QPainter;

namespace orvo {

// The modules of a QR code, row by row (true = dark); empty when the text cannot be
// encoded.
struct QrMatrix {
    int size = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const { return dark[std::size_t(y) * std::size_t(size) + std::size_t(x)]; }
    bool isEmpty() const { return size == 0; }
};
// The text's UTF-8 bytes at error-correction level H, the smallest version that holds them.
QrMatrix encodeQrCode(const QString &text);
// Draws the code into the square without a quiet zone: round finder eyes and round data
// modules in the colour.
void paintQrCode(QPainter &painter, const QRectF &square, const QrMatrix &matrix, const QColor &colour);

// The poster's sizes for a width.
struct PosterMetrics {
    qreal inset;       // 0.05 W on every side of the content
    qreal qr;          // 0.55 W square
    qreal logo;        // 0.1 W square
    qreal plateInset;  // 0.015 W around the logo
    static PosterMetrics forWidth(qreal width);
};

// The white area that is captured: the column of the poster's content.
class PosterCanvas : public QWidget {
    Q_OBJECT

public:
    PosterCanvas(const QString &code, const QString &link, double rewardDays, QWidget *parent = nullptr);

    const QString &link() const { return link_; }
    const QString &code() const { return code_; }
    // The whole days shown: rewardDays truncated toward zero.
    int shownDays() const;
    QRectF qrRect() const;
    QRectF logoRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Lines;
    Lines lines(qreal width) const;

    QString code_;
    QString link_;
    double rewardDays_;
    QrMatrix qr_;
};

// The poster card's poster: the canvas with a thin brand-green border over its edge.
class ReferralPoster : public QWidget {
    Q_OBJECT

public:
    static const QColor brandGreen;

    ReferralPoster(const QString &code, const QString &link, double rewardDays, QWidget *parent = nullptr);
    // What sharing and saving capture.
    PosterCanvas *captureArea() const { return canvas_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    PosterCanvas *canvas_;
    QWidget *border_;
};

// The area drawn at three image pixels per layout unit, as PNG; empty when no image came.
QByteArray capturePng(QWidget *area, qreal pixelRatio = 3);

}  // namespace orvo
