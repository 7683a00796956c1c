/*
 * Shows a card with a header row above a scrolling explanation, built once in the constructor
 * without words or theme colours. retranslate() fills in the texts, applyTheme() the colours, and
 * cardHeight() works out how high the card may be for a given width. The text decides that height,
 * so retranslate() ends with place(). Callers go through open(), which finds the layer, creates
 * the dialog and presents it.
 */
#include "app/screens/connect/pending_dialog.h"

#include "app/l10n/app_localizations.h"
#include "app/shell/app_dialog.h"
#include "app/shell/glyph.h"
#include "app/shell/kit_support.h"
#include "app/shell/paragraph_text.h"
#include "app/shell/screen_scale.h"
#include "app/shell/theme.h"
#include "app/shell/text_label.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace orvo {

namespace {

constexpr qreal kPadding = 20;

}  // namespace

PendingConnectionDialog::PendingConnectionDialog(QWidget *layer) : CardDialog(layer, kMaxWidth) {
    setObjectName(QStringLiteral("pending-dialog"));
    const qreal padding = ScreenScale::scale(kPadding);

    card()->setObjectName(QStringLiteral("pending-dialog-card"));
    auto *column = new QVBoxLayout(card());
    column->setContentsMargins(int(padding), int(padding), int(padding), int(padding));
    column->setSpacing(int(ScreenScale::scale(12)));

    auto *header = new QHBoxLayout;
    header->setSpacing(int(ScreenScale::scale(10)));
    info_ = new GlyphIcon(Glyph::info, ScreenScale::icon(24));
    header->addWidget(info_, 0, Qt::AlignVCenter);
    title_ = wrappedLabel(QStringLiteral("pending-dialog-title"));
    title_->setFont(ScreenScale::pixelFont(ScreenScale::font(22), 700));
    header->addWidget(title_, 1, Qt::AlignVCenter);
    closeIcon_ = new RoundGlyphButton(Glyph::close, ScreenScale::icon(22), ScreenScale::scale(40));
    closeIcon_->setObjectName(QStringLiteral("pending-dialog-close"));
    header->addWidget(closeIcon_, 0, Qt::AlignTop);
    connect(closeIcon_, &QAbstractButton::clicked, this, [this] { close(); });
    column->addLayout(header);

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("pending-dialog-body"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The text widget follows the viewport's width, so it wraps there; with the horizontal bar
    // off, anything wider could not be reached.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    explanation_ = new ParagraphText;
    explanation_->setObjectName(QStringLiteral("pending-dialog-text"));
    explanation_->setLineHeight(1.5);
    explanation_->setFont(ScreenScale::pixelFont(ScreenScale::font(14)));
    scroll_->setWidget(explanation_);
    // Only the scroll area stretches, so a card held below its wanted height takes the loss from
    // the text and not from the header.
    column->addWidget(scroll_, 1);

    // Comes last: retranslate() and applyTheme() use the members set above without a null check,
    // so nothing that may run them can come earlier.
    followKit();
}

PendingConnectionDialog *PendingConnectionDialog::open(QWidget *context) {
    auto *dialog = new PendingConnectionDialog(layerFor(context));
    dialog->present();
    return dialog;
}

void PendingConnectionDialog::retranslate() {
    const auto strings = AppLocalizations::of(this);
    // Without strings the texts and the placement stay as they were.
    if (!strings) return;
    title_->setText(strings->connectingIsTakingALittle());
    explanation_->setText(strings->becauseThisProductUsesOur());
    closeIcon_->setToolTip(strings->close());
    closeIcon_->setAccessibleName(strings->close());
    place();
}

void PendingConnectionDialog::applyTheme() {
    const ColorScheme &s = kitTheme(this).scheme;
    info_->setColour(s.primary);
    QPalette p = title_->palette();
    p.setColor(QPalette::WindowText, s.onSurface);
    title_->setPalette(p);
    closeIcon_->setColour(s.onSurfaceVariant);
    explanation_->setColour(withOpacity(s.onSurface, 0.82));
    // The Window colour and the fill of both the viewport and the text are turned off, so the card
    // shows behind the words. setWidget() switches the text's own fill on, which is why it is
    // switched off here explicitly.
    QPalette scrollPalette = scroll_->palette();
    scrollPalette.setColor(QPalette::Window, Qt::transparent);
    scroll_->setPalette(scrollPalette);
    scroll_->viewport()->setAutoFillBackground(false);
    explanation_->setAutoFillBackground(false);
    update();
}

// Answers the smaller of a cap and the height the whole content wants. With height() at 600 the
// share gives 360; at 900 it gives 540, cut to 460. The available area less a margin at both ends
// can lower the cap further, down to 0.
int PendingConnectionDialog::cardHeight(int width) {
    // In a short window the text scrolls inside the card rather than the card in the area.
    const int maxHeight = int(std::min<qreal>(std::clamp<qreal>(height() * kHeightShare, 0, kMaxHeight),
                                              std::max<qreal>(0, availableArea().height() - 2 * kWindowMargin)));
    auto *column = card()->layout();
    const QMargins margins = column->contentsMargins();
    // The scroll bar's width is taken off even when no bar shows. Otherwise a bar that appears
    // would narrow the text, and it could wrap to more lines than were counted.
    const int textWidth =
        std::max(0, width - margins.left() - margins.right() - scroll_->verticalScrollBar()->sizeHint().width());
    const int textWanted = explanation_->hasHeightForWidth() ? explanation_->heightForWidth(textWidth)
                                                             : explanation_->sizeHint().height();
    // The column's hint contains the scroll area's own hint, which says nothing of the text's real
    // height. A column of 300 with a scroll area of 190 leaves 110 for header, spacing and
    // margins; a text of 150 then makes 260.
    const int others = column->sizeHint().height() - scroll_->sizeHint().height();
    return std::min(maxHeight, others + textWanted);
}

}  // namespace orvo
