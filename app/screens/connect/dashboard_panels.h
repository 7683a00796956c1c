#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QLabel;
class QListView;
class QToolButton;

namespace orvo {

class DornProvider;
class ElidedLabel;
class GlyphIcon;
class ModalPanel;
class ServiceLogModel;
class SettingsSection;

namespace dashboard {

// A service-log line's level by the marks it holds anywhere (a line starts with its time
// stamp): "[E]" first, then "[W]", then "[D]" or "[V]".
enum class LogLevel { error, warning, debug, plain };
LogLevel serviceLogLevel(const QString &line);
// The level's colour; plain lines are the text colour at 80 %.
QColor serviceLogColour(LogLevel level, const QColor &text);

}  // namespace dashboard

// The explanation of the monthly usage limit, as an information dialog over the context.
// The zone picker shows the same one for a country the limit blocks.
ModalPanel *openQuotaInfo(QWidget *context);
QCoro::Task<void> showQuotaInfo(QWidget *context);

// The month's usage against the cap, keyed "usage-note": the text in the error colour
// over the limit, else muted, and an info icon ("usage-note-info") that explains the
// limit. Hidden unless the service asks for the warning.
class UsageNote : public QWidget {
    Q_OBJECT

public:
    struct Usage {
        bool show = false;
        bool overQuota = false;
        qint64 usedGb = 0;
        qint64 capGb = 0;
        bool operator==(const Usage &) const = default;
    };

    explicit UsageNote(QWidget *parent = nullptr);
    void setUsage(const Usage &usage);
    const Usage &usage() const { return usage_; }
    ElidedLabel *text() const { return text_; }
    QToolButton *infoButton() const { return info_; }

private:
    void retranslate();
    void applyTheme();

    Usage usage_;
    ElidedLabel *text_;
    QToolButton *info_;
};

// The card that leads a guest account to registration, keyed "guest-card", with the
// pill "guest-card-create" that opens "/register".
class GuestCard : public QWidget {
    Q_OBJECT

public:
    explicit GuestCard(QWidget *parent = nullptr);
    QAbstractButton *createButton() const { return create_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void retranslate();
    void applyMetrics();

    GlyphIcon *icon_;
    ElidedLabel *text_;
    QAbstractButton *create_;
};

// The service log, for the developer switch: without a tunnel holder a fixed note;
// otherwise a collapsible section keyed "logs" with a copy button ("service-log-copy")
// and, open, the holder's lines in a fixed-height box coloured by level, and their count.
// Who owns it decides whether it is open (onToggle asks for the change).
class ServiceLogPanel : public QWidget {
    Q_OBJECT

public:
    explicit ServiceLogPanel(QWidget *parent = nullptr);
    ~ServiceLogPanel() override;

    // The holder whose lines it shows, or none.
    void setProvider(DornProvider *dorn);
    void setExpanded(bool expanded, bool animate = true);
    bool isExpanded() const;
    void setOnToggle(std::function<void()> onToggle);

    SettingsSection *section() const { return section_; }
    QListView *lines() const { return list_; }
    QStringList shownLines() const;
    // The copy action: the holder's export to the clipboard, then "copied".
    void copyLogs();

private:
    void retranslate();
    void applyTheme();
    void applyMetrics();
    void updateLines();

    QPointer<DornProvider> dorn_;
    QMetaObject::Connection dornConnection_;
    QWidget *unavailable_;
    GlyphIcon *unavailableIcon_;
    QLabel *unavailableText_;
    SettingsSection *section_;
    QToolButton *copy_;
    QWidget *box_;
    QListView *list_;
    QLabel *empty_;
    QLabel *count_;
    ServiceLogModel *model_;
};

}  // namespace orvo
