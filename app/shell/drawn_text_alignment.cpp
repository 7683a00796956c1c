/*
 * Reports on which side a widget's text is actually drawn, as left, right or centre, or nothing
 * when it shows no text. Each known widget type supplies its alignment and the direction that
 * governs it, and the horizontal helper resolves the pair. The types differ mainly in whether the
 * text or the widget's layout sets that direction.
 */
#include "app/shell/drawn_text_alignment.h"

#include "app/shell/elided_label.h"
#include "app/shell/paragraph_text.h"
#include "app/shell/text_label.h"

#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

namespace orvo {

// The view must not be null, since its property is read when no type matches.
std::optional<Qt::Alignment> drawnTextAlignment(const QWidget *view) {
    const auto horizontal = [](Qt::Alignment a, Qt::LayoutDirection direction) -> Qt::Alignment {
        const Qt::Alignment resolved = readingAlignment(a, direction) & Qt::AlignHorizontal_Mask;
        if (resolved & Qt::AlignHCenter) return Qt::AlignHCenter;
        // Justified text is reported by the side its lines start from, right in right-to-left
        // text.
        if (resolved & Qt::AlignJustify) return direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
        return resolved & Qt::AlignRight ? Qt::AlignRight : Qt::AlignLeft;
    };
    // Text decides its own direction; an empty one takes the direction passed in.
    const auto ownDirection = [](const QString &text, Qt::LayoutDirection empty) {
        if (text.isEmpty()) return empty;
        return text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    };
    if (const auto *label = qobject_cast<const TextLabel *>(view)) {
        if (label->text().isEmpty()) return std::nullopt;
        // A selectable label is drawn by Qt, which reads a leading alignment by the text.
        const bool byQt = label->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        return horizontal(label->alignment(),
                          byQt ? ownDirection(label->text(), label->layoutDirection()) : label->layoutDirection());
    }
    if (const auto *label = qobject_cast<const QLabel *>(view)) {
        if (label->text().isEmpty()) return std::nullopt;
        return horizontal(label->alignment(), ownDirection(label->text(), label->layoutDirection()));
    }
    if (const auto *paragraph = qobject_cast<const ParagraphText *>(view)) {
        if (paragraph->text().isEmpty()) return std::nullopt;
        return horizontal(paragraph->drawnAlignment(), paragraph->layoutDirection());
    }
    if (const auto *label = qobject_cast<const ElidedLabel *>(view)) {
        if (label->text().isEmpty()) return std::nullopt;
        return horizontal(label->lineAlignment(), label->layoutDirection());
    }
    if (const auto *field = qobject_cast<const QLineEdit *>(view)) {
        // A placeholder counts as drawn text, but the direction below comes from the typed text,
        // so a field showing only its placeholder follows the widget's layout direction.
        const QString shown = field->text().isEmpty() ? field->placeholderText() : field->text();
        if (shown.isEmpty()) return std::nullopt;
        return horizontal(field->alignment(), ownDirection(field->text(), field->layoutDirection()));
    }
    const QTextDocument *document = nullptr;
    if (const auto *box = qobject_cast<const QPlainTextEdit *>(view)) document = box->document();
    if (const auto *box = qobject_cast<const QTextEdit *>(view)) document = box->document();
    // An empty document still gets an answer, unlike an empty label, with the widget's layout
    // direction deciding it.
    if (document) {
        return horizontal(document->defaultTextOption().alignment(),
                          ownDirection(document->toPlainText(), view->layoutDirection()));
    }
    // A widget that paints its own text can state the alignment in this property, which is
    // returned as stored, without going through the helper.
    if (const QVariant painted = view->property(kPaintedTextAlignment); painted.isValid())
        return Qt::Alignment(painted.toInt());
    return std::nullopt;
}

}  // namespace orvo
