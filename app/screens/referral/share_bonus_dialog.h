#pragma once

// The share bonus's dialog: the package it gives and its features, and the Share action,
// which closes the dialog and opens the share target sheet.

#include <QtWidgets/QWidget>

#include <nlohmann/json_fwd.hpp>

#include <memory>

class QLabel;

namespace orvo {

class InfoRow;
class ModalPanel;
class TitledCard;

using JsonValue = std::shared_ptr<const nlohmann::ordered_json>;

// The dialog's body ("share-bonus-body"): the package card and the features card.
class ShareBonusDialog : public QWidget {
public:
    explicit ShareBonusDialog(const JsonValue &bonus, QWidget *parent = nullptr);

    // Shows the bonus's dialog ("share-bonus-dialog") over the context's page.
    static ModalPanel *open(QWidget *context, const JsonValue &bonus);

private:
    void applyTheme();
    void retranslate();

    double days_;
    TitledCard *package_;
    InfoRow *price_;
    InfoRow *duration_;
    TitledCard *features_;
    QList<QLabel *> marks_;
    QList<QLabel *> lines_;
};

}  // namespace orvo
