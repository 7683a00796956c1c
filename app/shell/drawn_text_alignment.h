#pragma once

// Which side each kind of text view draws its text from, for checks of a page's reading
// start across the kit's views and Qt's own.

#include <QtCore/Qt>

#include <optional>

class QWidget;

namespace orvo {

// The horizontal side a text view draws its text from, as Qt::AlignLeft, Qt::AlignRight
// or Qt::AlignHCenter, read from the view's own settings (labels, the kit's text views,
// line edits and text boxes, and what a widget last painted through drawReadingText).
// Nothing for a view that shows no text.
std::optional<Qt::Alignment> drawnTextAlignment(const QWidget *view);

}  // namespace orvo
