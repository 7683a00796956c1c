#include "tests/gallery/text_contrast.h"

#include "app/shell/colour_contrast.h"

#include <QtGui/QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace orvo::gallery {

namespace {

// The linearised sRGB channel, as relativeLuminance computes it, for every byte: every
// pixel of every box is read, so a pixel's luminance is three look-ups.
const std::array<float, 256> &linearChannels() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const double c = i / 255.0;
            t[i] = static_cast<float>(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
        return t;
    }();
    return table;
}

// The background is read from at most about this many pixels of the area.
constexpr int kBackgroundSamples = 1024;

}  // namespace

PixelContrast measurePixelContrast(const QImage &image, const QRect &area) {
    const QRect box = area & image.rect();
    if (box.isEmpty()) return {};
    const std::array<float, 256> &linear = linearChannels();
    const auto luminanceOf = [&linear](QRgb p) {
        return 0.2126f * linear[qRed(p)] + 0.7152f * linear[qGreen(p)] + 0.0722f * linear[qBlue(p)];
    };

    const int step = std::max(1, static_cast<int>(std::sqrt(double(box.width()) * box.height() / kBackgroundSamples)));
    // The background is the most common colour of a grid over the area, in coarse steps
    // of 16 per channel (so that a gradient's neighbouring shades count together, and the
    // blended edges of letters spread thin): most of a text's box is what lies behind it,
    // also where a filled icon covers more than the half of its square that a median
    // would need.
    struct Sample {
        int bucket;
        float luminance;
        QRgb pixel;
    };
    std::vector<Sample> samples;
    samples.reserve(static_cast<size_t>((box.width() / step + 1) * (box.height() / step + 1)));
    for (int y = box.top() + step / 2; y <= box.bottom(); y += step) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = box.left() + step / 2; x <= box.right(); x += step) {
            const QRgb p = line[x];
            samples.push_back({(qRed(p) >> 4) << 8 | (qGreen(p) >> 4) << 4 | qBlue(p) >> 4, luminanceOf(p), p});
        }
    }
    std::sort(samples.begin(), samples.end(), [](const Sample &a, const Sample &b) {
        return a.bucket != b.bucket ? a.bucket < b.bucket : a.luminance < b.luminance;
    });
    auto modeStart = samples.begin();
    std::ptrdiff_t modeSize = 0;
    for (auto run = samples.begin(); run != samples.end();) {
        const auto next = std::find_if(run, samples.end(), [&](const Sample &s) { return s.bucket != run->bucket; });
        if (next - run > modeSize) {
            modeSize = next - run;
            modeStart = run;
        }
        run = next;
    }
    const Sample &middle = *(modeStart + modeSize / 2);
    const QRgb background = middle.pixel;

    // The ratio only grows with the distance in luminance, so the farthest pixel is the
    // lightest or the darkest one.
    QRgb darkest = background;
    QRgb lightest = background;
    float low = middle.luminance;
    float high = middle.luminance;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = box.left(); x <= box.right(); ++x) {
            const float l = luminanceOf(line[x]);
            if (l < low) {
                low = l;
                darkest = line[x];
            } else if (l > high) {
                high = l;
                lightest = line[x];
            }
        }
    }
    const QColor back = QColor::fromRgb(background);
    const double againstDark = contrastRatio(QColor::fromRgb(darkest), back);
    const double againstLight = contrastRatio(QColor::fromRgb(lightest), back);
    PixelContrast result;
    result.background = back;
    result.text = QColor::fromRgb(againstDark >= againstLight ? darkest : lightest);
    result.ratio = std::max(againstDark, againstLight);
    return result;
}

}  // namespace orvo::gallery
