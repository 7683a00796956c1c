#pragma once

#include <QtCore/QString>
#include <QtWidgets/QAbstractButton>

namespace orvo {

// Puts the text on the clipboard and then, while the context still exists, confirms it
// with a success message. Without a clipboard nothing is confirmed.
void copyWithToast(QWidget *context, const QString &text, const QString &message);

// The round copy icon at a value's end, in the primary colour, tinted while hovered or
// focused; side is its width and height.
class CopyIconButton : public QAbstractButton {
public:
    explicit CopyIconButton(int side, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace orvo
