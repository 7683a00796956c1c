#pragma once

#include <QtWidgets/QProxyStyle>

namespace orvo {

struct ThemeData;

// The application's widget style: Fusion, with the theme's text fields, buttons,
// switches, progress bars, chips and dividers drawn over it. Each widget is drawn with
// the theme of the ThemeController above it (its palette's colours when there is none).
//
// A push button's look is chosen by its "buttonKind" property: "filled" (the default),
// "elevated", "outlined", "text" or "chip" (checkable: selected when checked). A check
// box with "buttonKind" "switch" is drawn as a switch. A line edit with the property
// "error" set to true shows the error border. Scroll bars are thin rounded handles in the
// theme's text colour over no groove, without arrow buttons, so they sit quietly on both
// themes' pages.
class AppStyle : public QProxyStyle {
    Q_OBJECT

public:
    static constexpr const char *kindProperty = "buttonKind";
    static constexpr const char *errorProperty = "error";

    AppStyle();

    // Installs the style for the application once; later calls do nothing.
    static void installForApplication();

    void polish(QWidget *widget) override;
    void unpolish(QWidget *widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget = nullptr) const override;
};

}  // namespace orvo
