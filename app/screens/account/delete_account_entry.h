#pragma once

// The account page's way out: a card tinted with the error colour, the trash icon and the
// words "Delete Account" centred in it. The page decides what a press does (a guest signs
// out on this device, anyone else enters the deletion).

#include <QtWidgets/QAbstractButton>

class QLabel;

namespace orvo {

class AppLocalizations;
class GlyphIcon;

class DeleteAccountEntry : public QAbstractButton {
    Q_OBJECT

public:
    explicit DeleteAccountEntry(QWidget *parent = nullptr);
    void retranslate(const AppLocalizations &strings);
    void applyTheme();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    GlyphIcon *icon_;
    QLabel *text_;
};

}  // namespace orvo
