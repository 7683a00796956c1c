#pragma once

#include <QtCore/QString>

class QWidget;

namespace orvo {

// Puts the text on the clipboard and then, while the context still exists, confirms it
// with a success message. Without a clipboard nothing is confirmed.
void copyWithToast(QWidget *context, const QString &text, const QString &message);

}  // namespace orvo
