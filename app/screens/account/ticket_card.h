#pragma once

// The pieces of a ticket as the list shows it: the status chip and the card.

#include <QtCore/QMap>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <nlohmann/json_fwd.hpp>

#include <functional>

class QLabel;

namespace orvo {

class ElidedLabel;
class GlyphIcon;

// The status's icon and label in its colour on a faint tint of it.
class TicketStatusChip : public QWidget {
    Q_OBJECT

public:
    explicit TicketStatusChip(QWidget *parent = nullptr);
    void setStatus(const QString &status);
    QString status() const { return status_; }
    QString labelText() const;
    QColor colour() const { return colour_; }
    void retranslate();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString status_;
    QColor colour_;
    GlyphIcon *icon_;
    QLabel *label_;
};

// One ticket of the list; a tap opens it. All ticket text is shown as plain text.
class TicketCard : public QWidget {
    Q_OBJECT

public:
    TicketCard(const nlohmann::ordered_json &ticket, bool unread, std::function<void()> onTap,
               QWidget *parent = nullptr);
    bool isUnread() const { return unread_; }
    TicketStatusChip *chip() const { return chip_; }
    void retranslate();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool unread_;
    std::function<void()> onTap_;
    QString createdAt_;
    bool hasCreatedAt_ = false;
    TicketStatusChip *chip_;
    QLabel *time_;
};

// The text under a key of a ticket map; empty when absent or null.
QString ticketField(const nlohmann::ordered_json &ticket, const char *key);

}  // namespace orvo
